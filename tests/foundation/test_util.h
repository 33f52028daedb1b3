// Small fixtures shared by the foundation tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "common/zorv_globals.h"
#include "test_support.h"

namespace zorv_test {

// Points installDir at a directory for the life of the object.
class ScopedInstallDir {
public:
    explicit ScopedInstallDir(const std::string& dir) {
        std::memcpy(saved_, installDir, sizeof saved_);
        std::snprintf(installDir, sizeof installDir, "%s", dir.c_str());
    }
    ~ScopedInstallDir() { std::memcpy(installDir, saved_, sizeof saved_); }

private:
    char saved_[sizeof installDir];
};

}  // namespace zorv_test
