// Helpers shared by the linqetahash tests: a scratch directory, whole-file
// reads and writes, and running a host command.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace hashtool_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/hashtool-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Give back permissions a test took away, so that everything goes.
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
            if (e.is_directory(ignored) && !e.is_symlink(ignored)) {
                chmod(e.path().c_str(), 0700);
            }
        }
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command and returns its standard output; `status` gets its
// exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "popen failed: " << command;
        return output;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, n);
    }
    const int rc = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return output;
}

inline bool HaveCommand(const std::string& name) {
    int status = 1;
    RunCommand("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// Converts a file's CP1251 text to UTF-8 with iconv.
inline std::string IconvFromCp1251(const std::string& path) {
    int status = 1;
    std::string out = RunCommand("iconv -f CP1251 -t UTF-8 '" + path + "'", &status);
    EXPECT_EQ(status, 0) << "iconv failed on " << path;
    return out;
}

// Byte strings from hexadecimal text ("d0 81") for readable expectations.
inline std::string Bytes(const char* hex) {
    std::string out;
    int nibbles = 0;
    unsigned value = 0;
    for (const char* p = hex; *p; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            continue;
        }
        value = value << 4 | static_cast<unsigned>(digit);
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

// "hh:mm:ss dd.mm.yyyy" with plausible values.
inline bool IsTimeStamp(const std::string& text) {
    const char* const shape = "00:00:00 00.00.0000";
    if (text.size() != strlen(shape)) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    const auto number = [&text](size_t at, size_t len) { return std::stoi(text.substr(at, len)); };
    return number(0, 2) < 24 && number(3, 2) < 60 && number(6, 2) <= 60 && number(9, 2) >= 1 &&
           number(9, 2) <= 31 && number(12, 2) >= 1 && number(12, 2) <= 12 && number(15, 4) >= 2000;
}

// The text before a closing time stamp and CR LF; fails when there is none.
inline std::string WithoutTime(const std::string& text) {
    const size_t stampSize = 19 + 2;
    if (text.size() < stampSize || text.compare(text.size() - 2, 2, "\r\n") != 0 ||
        !IsTimeStamp(text.substr(text.size() - stampSize, 19))) {
        ADD_FAILURE() << "no time stamp at the end of: " << text;
        return text;
    }
    return text.substr(0, text.size() - stampSize);
}

inline std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

}  // namespace hashtool_test
