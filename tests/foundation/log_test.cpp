#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/registry.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "test_util.h"

#ifndef ZORV_PYTHON
#error "ZORV_PYTHON names the Python interpreter"
#endif
#ifndef ZORV_TEST_SOURCE_DIR
#error "ZORV_TEST_SOURCE_DIR names this directory"
#endif

namespace {

using zorv_test::read_file;
using zorv_test::write_file;

constexpr char kHeader[] = "Date; Time; File&Line; Function; Message\r\n\r\n";

bool digits(const std::string& text, size_t pos, size_t count) {
    if (pos + count > text.size())
        return false;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// "2026.12.16; 01:40:34.075; " at the start of a line.
bool starts_with_date_and_time(const std::string& line) {
    return line.size() >= 26 && digits(line, 0, 4) && line[4] == '.' && digits(line, 5, 2) &&
           line[7] == '.' && digits(line, 8, 2) && line.compare(10, 2, "; ") == 0 &&
           digits(line, 12, 2) && line[14] == ':' && digits(line, 15, 2) && line[17] == ':' &&
           digits(line, 18, 2) && line[20] == '.' && digits(line, 21, 3) &&
           line.compare(24, 2, "; ") == 0;
}

// " Dec 16 2026 01:40:34"
bool is_date_time_text(const std::string& text) {
    return text.size() == 21 && text[0] == ' ' && text[1] >= 'A' && text[1] <= 'Z' &&
           text[2] >= 'a' && text[2] <= 'z' && text[3] >= 'a' && text[3] <= 'z' && text[4] == ' ' &&
           digits(text, 5, 2) && text[7] == ' ' && digits(text, 8, 4) && text[12] == ' ' &&
           digits(text, 13, 2) && text[15] == ':' && digits(text, 16, 2) && text[18] == ':' &&
           digits(text, 19, 2);
}

bool is_banner(const std::string& text) {
    const std::string start = "\r\n<< Zorvlink log start 1.30.3011";
    const std::string end = ">> \r\n\r\n";
    return text.size() == start.size() + 21 + end.size() &&
           text.compare(0, start.size(), start) == 0 &&
           is_date_time_text(text.substr(start.size(), 21)) &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The fields of one event line (which must end with its CR LF and hold no
// other line break): file:line; function; p<pid>; message.
struct EventLine {
    std::string base, line, function, pid, message;
};

bool parse_event_line(const std::string& text, EventLine* out) {
    if (text.size() < 28 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        return false;
    if (text.find_first_of("\r\n") != text.size() - 2)
        return false;
    if (!starts_with_date_and_time(text))
        return false;
    std::string rest = text.substr(26, text.size() - 28);
    std::vector<std::string> fields;
    for (size_t pos = 0;;) {
        size_t semi = rest.find(';', pos);
        fields.push_back(rest.substr(pos, semi == std::string::npos ? semi : semi - pos));
        if (semi == std::string::npos)
            break;
        if (rest.compare(semi, 2, "; ") != 0)
            return false;
        pos = semi + 2;
    }
    if (fields.size() != 4 || fields[2].empty() || fields[2][0] != 'p')
        return false;
    size_t colon = fields[0].rfind(':');
    if (colon == std::string::npos)
        return false;
    EventLine line{fields[0].substr(0, colon), fields[0].substr(colon + 1), fields[1],
                   fields[2].substr(1), fields[3]};
    if (line.line.empty() || !digits(line.line, 0, line.line.size()))
        return false;
    if (line.pid.empty() || !digits(line.pid, 0, line.pid.size()))
        return false;
    if (out)
        *out = line;
    return true;
}

class ClientLog : public ::testing::Test {
protected:
    ClientLog() : install_(installTmp_.path()), savedVersion_(CLIENT_VERSION) {
        CLIENT_VERSION = "1.30.3011";
    }
    ~ClientLog() override { CLIENT_VERSION = savedVersion_; }

    const char* installDirectory() const { return installTmp_.path().c_str(); }
    std::string registry() const { return read_file(installTmp_.file("registry")); }
    const std::string& logDir() const { return logTmp_.path(); }
    std::string logFile() const { return logTmp_.file("ClientLog.csv"); }
    std::string content() const { return read_file(logFile()); }
    size_t contentSize() const {
        struct stat st {};
        return ::stat(logFile().c_str(), &st) == 0 ? size_t(st.st_size) : 0;
    }

    zorv_test::TempDir installTmp_;
    zorv_test::TempDir logTmp_;
    zorv_test::ScopedInstallDir install_;
    std::string savedVersion_;
};

// Expected content after the cut: the header, then what follows the first line
// break (CR LF counting as one) within the newest 85 %, then the new text.
std::string expected_after_cut(const std::string& before, uint64_t bound,
                               const std::string& added) {
    size_t keep = size_t(double(bound) * 0.85);
    std::string tail = before.substr(before.size() - keep);
    size_t at = tail.find_first_of("\r\n");
    std::string kept;
    if (at != std::string::npos) {
        size_t start = at + 1;
        if (tail[at] == '\r' && start < tail.size() && tail[start] == '\n')
            ++start;
        kept = tail.substr(start);
    }
    return std::string(kHeader) + kept + added;
}

// Event lines of numbered messages up to at least `size` bytes after the header.
std::string numbered_lines(size_t size) {
    std::string text = kHeader;
    for (int i = 0; text.size() < size; ++i) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "2026.12.16; 01:40:34.075; prepared.cpp:%d; fill; p1; message %06d\r\n", i,
                      i);
        text += line;
    }
    return text;
}

TEST_F(ClientLog, ConstructionReadsAndRepairsItsSettings) {
    struct Case {
        const char* stored;  // nullptr: no settings file
        int32_t writeLog;
        uint64_t maxSize;
        const char* after;
    } cases[] = {
        {nullptr, 1, 0x400000, "WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x400000\"\n"},
        {"WriteLog\t \"0x0\"\nLogFileMaxSize\t \"0x7FFFF\"\n", 0, 0x400000,
         "WriteLog\t \"0x0\"\nLogFileMaxSize\t \"0x400000\"\n"},
        {"WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x2000001\"\n", 1, 0x400000,
         "WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x400000\"\n"},
        {"WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x80000\"\n", 1, 0x80000,
         "WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x80000\"\n"},
        {"WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x2000000\"\n", 1, 0x2000000,
         "WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x2000000\"\n"},
        {"WriteLog=5\nLogFileMaxSize\t \"600000\"\n", 5, 600000,
         "WriteLog=5\nLogFileMaxSize\t \"600000\"\n"},
        {"LogFileMaxSize\t \"0x100000\"\n", 1, 0x100000,
         "LogFileMaxSize\t \"0x100000\"\nWriteLog\t \"0x1\"\n"},
    };
    for (const auto& c : cases) {
        std::remove(installTmp_.file("registry").c_str());
        if (c.stored)
            write_file(installTmp_.file("registry"), c.stored);
        Log log;
        EXPECT_EQ(log.isEnabled(), c.writeLog) << c.after;
        EXPECT_EQ(log.getMaxSize(), c.maxSize) << c.after;
        EXPECT_EQ(registry(), c.after);
    }
}

TEST_F(ClientLog, WithoutAnInstallDirectoryTheDefaultsStay) {
    installDir[0] = '\0';
    Log log;
    EXPECT_EQ(log.isEnabled(), 1);
    EXPECT_EQ(log.getMaxSize(), 0x400000u);
    EXPECT_FALSE(zorv_test::exists(installTmp_.file("registry")));
}

TEST_F(ClientLog, NewFileGetsTheHeaderAndEachRunABanner) {
    Log log;
    EXPECT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    std::string text = content();
    ASSERT_EQ(text.substr(0, 44), kHeader);
    EXPECT_TRUE(is_banner(text.substr(44))) << text;

    Log second;
    EXPECT_EQ(second.CreateLogFile(logFile().c_str()), 1);
    std::string again = content();
    ASSERT_EQ(again.substr(0, text.size()), text);
    EXPECT_TRUE(is_banner(again.substr(text.size())));

    EXPECT_EQ(log.CreateLogFile(""), -1);
    EXPECT_EQ(log.CreateLogFile(nullptr), -1);
}

TEST_F(ClientLog, EventLineFields) {
    struct Case {
        const char* file;
        const char* function;
        const char* message;
        const char* base;
        const char* text;
    } cases[] = {
        {"/home/dev/client/GUI/gui_main.cpp", "init", "started", "gui_main.cpp", "started"},
        {"err_msg.cpp", "GetDrvError", "Unknown Drv error: -6", "err_msg.cpp",
         "Unknown Drv error: -6"},
        {"a/b/", "f", "x", "", "x"},
        {"src/x.cpp", "f", "a;b;;c; ", "x.cpp", "a.b..c. "},
        {"src/x.cpp", "f", "", "x.cpp", ""},
        {"src/x.cpp", "f", "Ошибка: сеть", "x.cpp", "Ошибка: сеть"},
        {nullptr, nullptr, nullptr, "", ""},
    };
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    for (const auto& c : cases) {
        size_t before = content().size();
        EXPECT_EQ(log.WriteToLogFL(c.file, 1234, c.function, c.message), 1);
        std::string text = content().substr(before);
        EventLine line;
        ASSERT_TRUE(parse_event_line(text, &line)) << text;
        EXPECT_EQ(line.base, c.base);
        EXPECT_EQ(line.line, "1234");
        EXPECT_EQ(line.function, c.function ? c.function : "");
        EXPECT_EQ(line.pid, std::to_string(::getpid()));
        EXPECT_EQ(line.message, c.text);
    }
}

TEST_F(ClientLog, FileAndFunctionNamesAreNotAltered) {
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    size_t before = content().size();
    log.WriteToLogFL("dir/odd;name.cpp", 7, "op;x", "m");
    EXPECT_NE(content().find("; odd;name.cpp:7; op;x; p"), std::string::npos)
        << content().substr(before);
}

TEST_F(ClientLog, OffMeansNoFileAtAll) {
    write_file(installTmp_.file("registry"), "WriteLog\t \"0x0\"\n");
    Log log;
    EXPECT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    EXPECT_EQ(log.WriteToLogFL("x.cpp", 1, "f", "m"), 1);
    EXPECT_EQ(log.WriteToLog("m"), 1);
    EXPECT_FALSE(zorv_test::exists(logFile()));
}

TEST_F(ClientLog, WritesBeforeTheFileIsNamedAreLost) {
    Log log;
    EXPECT_EQ(log.WriteToLogFL("x.cpp", 1, "f", "early"), 0);
    EXPECT_EQ(log.WriteToSTR("early"), 0);
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    EXPECT_EQ(content().find("early"), std::string::npos);
    // A folder that does not exist: the write fails and the next one tries again.
    Log other;
    EXPECT_EQ(other.CreateLogFileInDir((logDir() + "/missing").c_str(), "ClientLog.csv"), 0);
    EXPECT_EQ(other.WriteToLogFL("x.cpp", 1, "f", "m"), 0);
}

TEST_F(ClientLog, ALongMessageIsCutAndTheLineStillEnds) {
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    for (size_t length : {size_t(8100), size_t(8191), size_t(20000)}) {
        size_t before = content().size();
        EXPECT_EQ(log.WriteToLogFL("x.cpp", 1, "f", std::string(length, 'm').c_str()), 1);
        std::string line = content().substr(before);
        EXPECT_LE(line.size(), 8191u) << length;
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << length;
        EXPECT_EQ(line.find('\r'), line.size() - 2) << length;
    }
    size_t before = content().size();
    EXPECT_EQ(log.WriteToLogFL("x.cpp", 2, "f", "next"), 1);
    EventLine line;
    EXPECT_TRUE(parse_event_line(content().substr(before), &line));
    EXPECT_EQ(line.message, "next");
}

TEST_F(ClientLog, CutsAtTheBoundAndNotBelowIt) {
    const uint64_t bound = 5000;
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    log.SetLogFileMaxSize(bound);
    EXPECT_EQ(registry().find("LogFileMaxSize\t \"0x1388\"\n") != std::string::npos, true);

    std::string below = numbered_lines(bound + 200).substr(0, bound - 1);
    write_file(logFile(), below);
    ASSERT_EQ(log.WriteToSTR("new\r\n"), 1);
    EXPECT_EQ(content(), below + "new\r\n");

    std::string exact = numbered_lines(bound + 200).substr(0, bound);
    write_file(logFile(), exact);
    ASSERT_EQ(log.WriteToSTR("new\r\n"), 1);
    EXPECT_EQ(content(), expected_after_cut(exact, bound, "new\r\n"));
}

TEST_F(ClientLog, TheCutKeepsWholeLines) {
    // Cut points at every offset around one line, the CR LF pair included.
    const uint64_t bound = 4000;
    const size_t keep = size_t(double(bound) * 0.85);
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    log.SetLogFileMaxSize(bound);
    std::string lines = numbered_lines(bound + 400);
    for (size_t size = bound; size < bound + 90; ++size) {
        std::string before = lines.substr(0, size);
        write_file(logFile(), before);
        ASSERT_EQ(log.WriteToSTR("newest\r\n"), 1);
        std::string after = content();
        ASSERT_EQ(after, expected_after_cut(before, bound, "newest\r\n")) << size;
        // The kept part starts a line and holds every complete line of the tail.
        std::string kept = after.substr(44, after.size() - 44 - 8);
        ASSERT_NE(kept.substr(0, 1), "\n") << size;
        if (!kept.empty()) {
            EXPECT_EQ(kept.substr(0, 10), "2026.12.16") << size;
        }
        EXPECT_GE(kept.size() + 90, keep) << size;
    }
}

TEST_F(ClientLog, ATailWithoutALineBreakLeavesOnlyTheHeader) {
    const uint64_t bound = 3000;
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    log.SetLogFileMaxSize(bound);
    write_file(logFile(), std::string(kHeader) + std::string(4000, 'x'));
    ASSERT_EQ(log.WriteToSTR("new\r\n"), 1);
    EXPECT_EQ(content(), std::string(kHeader) + "new\r\n");
}

TEST_F(ClientLog, LongRunStaysBoundedAndEndsWithTheNewestLine) {
    write_file(installTmp_.file("registry"), "WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x80000\"\n");
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    const std::string filler(120, 'f');
    int cuts = 0;
    size_t previous = 0;
    for (int i = 0; cuts < 2; ++i) {
        std::string message = "event " + std::to_string(i) + " " + filler;
        ASSERT_EQ(log.WriteToLogFL("src/run.cpp", i, "run", message.c_str()), 1);
        size_t size = contentSize();
        if (size < previous) {
            ++cuts;
            std::string text = content();
            EXPECT_EQ(text.substr(0, 44), kHeader);
            EXPECT_LE(size, 0x80000u + 300);
            EXPECT_GE(size, size_t(0x80000 * 0.85) - 300);
            // Every line after the header is a whole event line; the last one is new.
            EventLine line;
            for (size_t pos = 44; pos < text.size();) {
                size_t end = text.find("\r\n", pos);
                ASSERT_NE(end, std::string::npos);
                ASSERT_TRUE(parse_event_line(text.substr(pos, end + 2 - pos), &line)) << pos;
                pos = end + 2;
            }
            EXPECT_EQ(line.message, message);
        }
        previous = size;
    }
}

TEST_F(ClientLog, FilesAreCreated0644AndExistingModesStay) {
    for (mode_t mask : {mode_t(022), mode_t(077)}) {
        zorv_test::TempDir dir;
        zorv_test::ScopedUmask scoped(mask);
        std::remove(installTmp_.file("registry").c_str());
        Log log;
        EXPECT_EQ(zorv_test::mode_of(installTmp_.file("registry")), 0644u) << mask;
        ASSERT_EQ(log.CreateLogFileInDir(dir.path().c_str(), "ClientLog.csv"), 1);
        EXPECT_EQ(zorv_test::mode_of(dir.file("ClientLog.csv")), 0644u) << mask;
        ASSERT_EQ(log.ClearLogFile(), 1);
        std::remove(dir.file("ClientLog.csv").c_str());
        ASSERT_EQ(log.ClearLogFile(), 1);
        EXPECT_EQ(zorv_test::mode_of(dir.file("ClientLog.csv")), 0644u) << mask;
    }
    zorv_test::ScopedUmask scoped(022);
    write_file(installTmp_.file("registry"), "WriteLog\t \"0x1\"\nLogFileMaxSize\t \"0x80000\"\n");
    write_file(logFile(), numbered_lines(0x80000 + 10));
    ::chmod(logFile().c_str(), 0600);
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);  // cuts the file
    EXPECT_LT(content().size(), 0x80000u);
    EXPECT_EQ(zorv_test::mode_of(logFile()), 0600u);
}

TEST_F(ClientLog, CsvReaderSeesTheExpectedFieldsFromEightThreads) {
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                std::string message = "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                      "; with; semicolons Журнал";
                log.WriteToLogFL("/build/src/writer.cpp", 100 + i, "writer", message.c_str());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::string command = std::string(ZORV_PYTHON) +
                          " " ZORV_TEST_SOURCE_DIR "/check_log_csv.py '" + logFile() + "' " +
                          std::to_string(kThreads) + " " + std::to_string(kLines) + " " +
                          std::to_string(::getpid()) + " writer.cpp writer";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(ClientLog, TheSmallerMembers) {
    Log log;
    ASSERT_EQ(log.CreateLogFileInDir(logDir().c_str(), "ClientLog.csv"), 1);

    size_t before = content().size();
    EXPECT_EQ(log.WriteToLog("plain"), 1);
    std::string plain = content().substr(before);
    EXPECT_TRUE(starts_with_date_and_time(plain));
    EXPECT_EQ(plain.substr(26), "plain\r\n");

    before = content().size();
    EXPECT_EQ(log.LOG_WriteToLog("a/b.cpp", 9, "fmt", "%s=%d; %04X", "n", 42, 0xBEEFu), 1);
    EventLine line;
    ASSERT_TRUE(parse_event_line(content().substr(before), &line));
    EXPECT_EQ(line.message, "n=42. BEEF");

    before = content().size();
    const unsigned char bytes[] = {0x00, 0x1F, 0xA0, 0xFF};
    EXPECT_EQ(log.WriteToLogHexBuf("x.cpp", 1, "f", bytes, sizeof bytes), 1);
    EXPECT_EQ(content().substr(before), "00 1F A0 FF ");

    EXPECT_EQ(log.ClearLogFile(), 1);
    EXPECT_EQ(content(), "");
    EXPECT_EQ(log.WriteToSTR("x"), 1);
    EXPECT_EQ(content(), std::string(kHeader) + "x");

    EXPECT_EQ(log.TruncateLogFile(), -1);  // no write under way

    EXPECT_EQ(log.LogEnable(0), 1);
    EXPECT_NE(registry().find("WriteLog\t \"0x0\"\n"), std::string::npos);
    EXPECT_EQ(log.WriteToLogFL("x.cpp", 1, "f", "hidden"), 1);
    EXPECT_EQ(log.TruncateLogFile(), 0);
    EXPECT_EQ(log.LogEnable(1), 1);
    EXPECT_EQ(content(), std::string(kHeader) + "x");

    EXPECT_TRUE(is_date_time_text(Log::getCurrentDateTime())) << Log::getCurrentDateTime();
}

TEST(ClientLogInstance, IsOneObjectForEveryThread) {
    Log* first = GetLog();
    ASSERT_NE(first, nullptr);
    std::vector<std::thread> threads;
    std::vector<Log*> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&seen, t] { seen[t] = GetLog(); });
    for (auto& thread : threads)
        thread.join();
    for (Log* log : seen)
        EXPECT_EQ(log, first);
}

}  // namespace
