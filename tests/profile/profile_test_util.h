// Fixture of the profile tests: a private per-user folder and install
// directory for the process-wide store.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "profile_samples.h"
#include "test_util.h"

namespace zorv_test {

// Points settingsDir and installDir at fresh folders, sends the log there and
// starts every test from the store's initial values.
class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(savedSettings_, settingsDir, sizeof savedSettings_);
        std::memcpy(savedInstall_, installDir, sizeof savedInstall_);
        userDir = dir.file("user");
        serviceDir = dir.file("install");
        ASSERT_EQ(::mkdir(userDir.c_str(), 0770), 0);
        ASSERT_EQ(::mkdir(serviceDir.c_str(), 0755), 0);
        std::snprintf(settingsDir, sizeof settingsDir, "%s", userDir.c_str());
        std::snprintf(installDir, sizeof installDir, "%s", serviceDir.c_str());
        GetLog()->CreateLogFileInDir(dir.path().c_str(), "ClientLog.csv");
        *g_ProfileConfigPtr = ProfileConfig();
    }
    void TearDown() override {
        *g_ProfileConfigPtr = ProfileConfig();
        std::memcpy(settingsDir, savedSettings_, sizeof savedSettings_);
        std::memcpy(installDir, savedInstall_, sizeof savedInstall_);
    }

    std::string cfg() const { return userDir + "/cfg.ini"; }
    std::string log() const { return read_file(dir.file("ClientLog.csv")); }

    TempDir dir;
    std::string userDir;
    std::string serviceDir;

private:
    char savedSettings_[sizeof settingsDir];
    char savedInstall_[sizeof installDir];
};

}  // namespace zorv_test
