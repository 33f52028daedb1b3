// Helpers shared by the linqetahash tests, on top of the common test support:
// a scratch directory, whole-file writes, host commands and reference digests.
#pragma once

#include <ctype.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HashFiles.h"
#include "test_support.h"

namespace hashtool_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents, also
// where a test took permissions away.
class TempDir : public zorv_test::TempDir {
public:
    TempDir() = default;
    ~TempDir() {
        std::error_code ignored;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 path(), std::filesystem::directory_options::skip_permission_denied, ignored)) {
            if (e.is_directory(ignored) && !e.is_symlink(ignored)) {
                chmod(e.path().c_str(), 0700);
            }
        }
    }

    std::string operator/(const std::string& name) const { return file(name); }
};

using zorv_test::read_file;

inline void WriteFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(zorv_test::write_file(path, bytes)) << path;
}

// Runs a shell command and returns its standard output; `status` gets its
// exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    int rc = -1;
    std::string output = zorv_test::command_output(command, &rc);
    if (rc == -1) {
        ADD_FAILURE() << "popen failed: " << command;
        return output;
    }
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

// Upper-case hexadecimal digest of a file by rhash ("gost12-256", "gost94").
inline std::string RhashOfFile(const std::string& path, const std::string& algorithm) {
    int status = 1;
    std::string out = RunCommand(
        "rhash --" + algorithm + " --printf='%{" + algorithm + "}' '" + path + "'", &status);
    EXPECT_EQ(status, 0) << "rhash failed on " << path;
    for (char& c : out) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Digest of a byte string by rhash.
inline std::string RhashOf(const std::string& bytes, const std::string& algorithm) {
    TempDir dir;
    WriteFile(dir / "stream", bytes);
    return RhashOfFile(dir / "stream", algorithm);
}

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return bytes;
}

// Creates files ("dir/name" -> content) and empty directories ("dir/").
inline void MakeTree(const std::string& root,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::create_directories(root);
    for (const auto& [name, content] : files) {
        const std::filesystem::path path = root + "/" + name;
        if (name.back() == '/') {
            std::filesystem::create_directories(path);
        } else {
            std::filesystem::create_directories(path.parent_path());
            WriteFile(path.string(), content);
        }
    }
}

inline std::string ToCp1251WithIconv(const std::string& utf8) {
    TempDir dir;
    WriteFile(dir / "name", utf8);
    return RunCommand("iconv -f UTF-8 -t CP1251 '" + (dir / "name") + "'");
}

// The digest stream of a path, built without the tool's code: a file's bytes;
// for a directory, each member's name (bytewise ascending) and its stream.
inline std::string StreamOf(const std::string& path, bool cp1251Names) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return "";
    }
    if (S_ISREG(st.st_mode)) {
        return read_file(path);
    }
    std::vector<std::string> names;
    for (const auto& member : std::filesystem::directory_iterator(path)) {
        names.push_back(member.path().filename().string());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    std::string stream;
    for (const std::string& name : names) {
        stream += cp1251Names ? ToCp1251WithIconv(name) : name;
        stream += StreamOf(path + "/" + name, cp1251Names);
    }
    return stream;
}

struct RunResult {
    int status = -1;  // exit status, or -1 when killed
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string cwd;                  // empty: the test's own
    std::string input = "/dev/null";  // file for standard input
    int timeoutSeconds = 120;
};

// Runs a program with arguments, no shell involved; standard output and error
// are collected through files. `argv0`, when given, is passed as argv[0] in
// place of the program's path.
inline RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {},
                            const std::string& argv0 = "") {
    RunResult result;
    TempDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        const int in = open(options.input.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(126);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const std::string path = argv[0];
        if (!argv0.empty()) {
            args[0] = const_cast<char*>(argv0.c_str());
        }
        execv(path.c_str(), args.data());
        _exit(127);
    }
    int status = 0;
    const time_t deadline = time(nullptr) + options.timeoutSeconds;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        usleep(2000);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(outPath);
    result.err = read_file(errPath);
    return result;
}

// Sets the program directory (execdir) for the life of the object.
class ProgramDir {
public:
    explicit ProgramDir(const std::string& dir) {
        memcpy(saved_, execdir, sizeof saved_);
        strncpy(execdir, dir.c_str(), sizeof execdir - 1);
    }
    ~ProgramDir() { memcpy(execdir, saved_, sizeof saved_); }
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

private:
    char saved_[sizeof execdir];
};

}  // namespace hashtool_test
