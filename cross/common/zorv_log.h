// The client log ClientLog.csv: a header, a start banner per run and one line
// per event, fields separated by "; ". Every write opens the file, appends and
// closes it again under one mutex; when the file has reached its size bound
// its oldest part is cut away so that about the newest 85 % remain.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class Log {
public:
    // Reads "WriteLog" and "LogFileMaxSize" from the settings file in
    // installDir (storing the defaults when they are missing or out of range).
    Log();
    ~Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Names the file dir + "/" + name (cut to 259 characters) and writes the
    // start banner. The result is that of CreateLogFile.
    int CreateLogFileInDir(const char* dir, const char* name);
    // Stores the path (cut to 519 characters) and writes the start banner. -1
    // for a null or empty path, else the writer's result.
    int CreateLogFile(const char* path);

    // Appends one event line: date; time; file:line; function; p<pid>; message.
    // 1 when logging is off or the line was written, 0 otherwise.
    int WriteToLogFL(const char* file, int line, const char* function, const char* message);
    // printf-style form of WriteToLogFL (message cut to 2047 bytes).
    int LOG_WriteToLog(const char* file, int line, const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // Appends a line with date, time and the text only.
    int WriteToLog(const char* text);
    // Appends the bytes as "%02X " pairs, with no time stamp and no line break.
    int WriteToLogHexBuf(const char* file, int line, const char* function,
                         const unsigned char* data, size_t length);
    // The writer: appends the text as it is. 1 when logging is off or the
    // whole text was written, 0 when the file cannot be opened or the write
    // is short.
    int WriteToSTR(const char* text);

    // Switches logging and stores the switch as "WriteLog"; the store's result.
    int LogEnable(int value);
    // Sets the size bound, stores it as "LogFileMaxSize" and applies it to the
    // file at once. Returns 0.
    int SetLogFileMaxSize(uint64_t size);
    // The cut alone, on the file of a write under way: the file's new end
    // offset, 0 when logging is off, -1 when no write is under way.
    off_t TruncateLogFile();
    // Empties the file (creating it). 1 on success, 0 when it cannot be opened.
    int ClearLogFile();
    // For a process that is about to end at once (_exit): waits, at most
    // `wait`, until no line is being written and then keeps every later
    // writer out for good, so the file ends with whole lines. Lines are never
    // held in the process, so everything logged before is in the file. False
    // when the wait ran out.
    bool HoldForExit(std::chrono::milliseconds wait);

    // " %b %d %Y %H:%M:%S" of the local time, in the POSIX locale.
    static std::string getCurrentDateTime();

    int32_t isEnabled() const { return writeLog.load(std::memory_order_relaxed); }
    uint64_t getMaxSize() const { return maxSize.load(std::memory_order_relaxed); }

    // The header at the start of every non-empty file (44 bytes).
    static constexpr char kHeader[] = "Date; Time; File&Line; Function; Message\r\n\r\n";
    static constexpr size_t kHeaderSize = sizeof kHeader - 1;
    static constexpr uint64_t kDefaultMaxSize = 0x400000;
    static constexpr uint64_t kMinMaxSize = 0x80000;
    static constexpr uint64_t kMaxMaxSize = 0x2000000;
    // Room for the file's path with its NUL.
    static constexpr size_t kPathCapacity = 520;

private:
    int openLocked();
    off_t truncateLocked(int file);
    int writeLocked(const char* text, size_t length);

    std::atomic<int32_t> writeLog{1};
    std::atomic<uint64_t> maxSize{kDefaultMaxSize};
    std::timed_mutex mutex;
    int fd = -1;
    char path[kPathCapacity] = {};
};

// The one client log, built on first use.
Log* GetLog();
