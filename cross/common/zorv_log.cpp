#include "common/zorv_log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <memory>
#include <new>
#include <sstream>

#include "common/fd_io.h"
#include "common/filesystem.h"
#include "common/hex_text.h"
#include "common/registry.h"
#include "common/zorv_globals.h"

namespace {

// Each formatting stage produces at most this many bytes plus the NUL.
constexpr size_t kLineBuffer = 8192;

const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// A line that did not fit its buffer still ends with its line break, so the
// next line starts on a line of its own.
void keep_line_break(char (&line)[kLineBuffer], int formatted) {
    if (formatted >= int(kLineBuffer)) {
        line[kLineBuffer - 3] = '\r';
        line[kLineBuffer - 2] = '\n';
        line[kLineBuffer - 1] = '\0';
    }
}

// Formats "<date>; <time>; <text>\r\n" with the current local time.
void format_dated_line(char (&line)[kLineBuffer], const char* text) {
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    time_t seconds = tv.tv_sec;
    tm local;
    ::localtime_r(&seconds, &local);
    int n = std::snprintf(line, sizeof line, "%.4i.%.2i.%.2i; %.2i:%.2i:%.2i.%.3i; %s\r\n",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, int(tv.tv_usec / 1000), text);
    keep_line_break(line, n);
}

}  // namespace

Log::Log() {
    if (installDir[0] == '\0')
        return;

    int32_t enabled;
    if (Registry_RegGetValueInt(installDir, "WriteLog", &enabled)) {
        writeLog = enabled;
    } else {
        Registry_RegSetValueLongIntHex(installDir, "WriteLog", 1);
    }

    uint64_t size;
    if (!Registry_RegGetValueUnsignedLongLong(installDir, "LogFileMaxSize", &size) ||
        size < kMinMaxSize || size > kMaxMaxSize) {
        size = kDefaultMaxSize;
        Registry_RegSetValueUnsignedLongLongHex(installDir, "LogFileMaxSize", size);
    }
    maxSize = size;
}

int Log::CreateLogFileInDir(const char* dir, const char* name) {
    if (dir == nullptr || name == nullptr)
        return -1;
    char file[260];
    std::snprintf(file, sizeof file, "%s/%s", dir, name);
    return CreateLogFile(file);
}

int Log::CreateLogFile(const char* file) {
    if (file == nullptr || file[0] == '\0')
        return -1;
    {
        std::lock_guard lock(mutex);
        std::snprintf(path, sizeof path, "%s", file);
    }
    std::string banner = "\r\n<< Zorvlink log start ";
    banner += CLIENT_VERSION;
    banner += getCurrentDateTime();
    banner += ">> \r\n\r\n";
    return WriteToSTR(banner.c_str());
}

int Log::WriteToLogFL(const char* file, int line, const char* function, const char* message) {
    if (writeLog.load(std::memory_order_relaxed) == 0)
        return 1;

    // Semicolons separate the fields, so the message may not hold any.
    char text[kLineBuffer];
    message = text_or_empty(message);
    size_t length = ::strnlen(message, kLineBuffer - 1);
    std::memcpy(text, message, length);
    text[length] = '\0';
    for (char* p = text; (p = std::strchr(p, ';')) != nullptr; ++p)
        *p = '.';

    file = text_or_empty(file);
    const char* slash = std::strrchr(file, '/');
    const char* base = slash != nullptr ? slash + 1 : file;

    char inner[kLineBuffer];
    // Cut to the buffer, as every formatting stage is.
    if (std::snprintf(inner, sizeof inner, "%s:%i; %s; p%i; %s", base, line,
                      text_or_empty(function), int(::getpid()), text) < 0) {
        inner[0] = '\0';
    }
    char whole[kLineBuffer];
    format_dated_line(whole, inner);
    return WriteToSTR(whole);
}

int Log::LOG_WriteToLog(const char* file, int line, const char* function, const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, text_or_empty(format), args);
    va_end(args);
    return WriteToLogFL(file, line, function, message);
}

int Log::WriteToLog(const char* text) {
    if (writeLog.load(std::memory_order_relaxed) == 0)
        return 1;
    char line[kLineBuffer];
    format_dated_line(line, text_or_empty(text));
    return WriteToSTR(line);
}

int Log::WriteToLogHexBuf(const char* /*file*/, int /*line*/, const char* /*function*/,
                          const unsigned char* data, size_t length) {
    if (writeLog.load(std::memory_order_relaxed) == 0)
        return 1;
    if (data == nullptr)
        length = 0;
    if (length > (SIZE_MAX - 1) / 3)
        return 0;
    std::unique_ptr<char[]> text(new (std::nothrow) char[length * 3 + 1]);
    if (!text)
        return 0;
    // Each byte's two digits followed by a space.
    for (size_t i = 0; i < length; ++i) {
        Zorv::Hex::Write(&text[3 * i], &data[i], 1, Zorv::Hex::Case::Upper);
        text[3 * i + 2] = ' ';
    }
    text[length * 3] = '\0';
    return WriteToSTR(text.get());
}

int Log::WriteToSTR(const char* text) {
    std::lock_guard lock(mutex);
    if (writeLog.load(std::memory_order_relaxed) == 0)
        return 1;
    text = text_or_empty(text);
    return writeLocked(text, std::strlen(text));
}

int Log::LogEnable(int value) {
    writeLog = value;
    return Registry_RegSetValueLongIntHex(installDir, "WriteLog", value);
}

int Log::SetLogFileMaxSize(uint64_t size) {
    std::lock_guard lock(mutex);
    maxSize = size;
    Registry_RegSetValueUnsignedLongLongHex(installDir, "LogFileMaxSize", size);
    fd = openLocked();
    if (fd >= 0) {
        if (writeLog.load(std::memory_order_relaxed) != 0)
            truncateLocked(fd);
        ::close(fd);
        fd = -1;
    }
    return 0;
}

off_t Log::TruncateLogFile() {
    std::lock_guard lock(mutex);
    if (writeLog.load(std::memory_order_relaxed) == 0)
        return 0;
    if (fd < 0)
        return -1;
    return truncateLocked(fd);
}

int Log::ClearLogFile() {
    std::lock_guard lock(mutex);
    int file = open_create_0644(path, O_WRONLY | O_TRUNC);
    if (file < 0)
        return 0;
    ::close(file);
    return 1;
}

bool Log::HoldForExit(std::chrono::milliseconds wait) {
    // Never unlocked: the process ends before anyone could need it.
    return mutex.try_lock_for(wait);
}

std::string Log::getCurrentDateTime() {
    time_t now = ::time(nullptr);
    tm local;
    ::localtime_r(&now, &local);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::put_time(&local, " %b %d %Y %H:%M:%S");
    return text.str();
}

int Log::openLocked() {
    return open_create_0644(path, O_RDWR);
}

// Called before a line is appended, so the file may exceed the bound by the
// length of one line. Leaves the file position at the end of the file.
off_t Log::truncateLocked(int file) {
    off_t size = ::lseek(file, 0, SEEK_END);
    if (size < 0)
        return -1;
    if (size == 0) {
        write_all_at(file, kHeader, kHeaderSize, 0);
        return ::lseek(file, 0, SEEK_END);
    }
    const uint64_t bound = maxSize.load(std::memory_order_relaxed);
    if (uint64_t(size) < bound)
        return size;

    // Keep the newest 85 %, from the first line start in that tail on.
    size_t keep = uint32_t(uint64_t(double(bound) * 0.85));
    if (keep > uint64_t(size))
        keep = size_t(size);
    std::unique_ptr<char[]> tail(new (std::nothrow) char[keep + 1]);
    if (!tail || !read_all_at(file, tail.get(), keep, size - off_t(keep)))
        return size;

    size_t start = keep;
    for (size_t i = 0; i < keep; ++i) {
        if (tail[i] == '\n' || tail[i] == '\r') {
            start = i + 1;
            // A CR LF pair is one line break: the kept text starts after both.
            if (tail[i] == '\r' && start < keep && tail[start] == '\n')
                ++start;
            break;
        }
    }
    const size_t kept = keep - start;
    if (write_all_at(file, kHeader, kHeaderSize, 0) &&
        write_all_at(file, tail.get() + start, kept, off_t(kHeaderSize))) {
        ::ftruncate(file, off_t(kHeaderSize + kept));
    }
    return ::lseek(file, 0, SEEK_END);
}

int Log::writeLocked(const char* text, size_t length) {
    fd = openLocked();
    if (fd < 0)
        return 0;
    truncateLocked(fd);
    off_t end = ::lseek(fd, 0, SEEK_END);
    bool ok = end >= 0 && write_all_at(fd, text, length, end);
    ::close(fd);
    fd = -1;
    return ok ? 1 : 0;
}

Log* GetLog() {
    // Never destroyed: threads may still log while the process exits.
    static Log* const log = new Log;
    return log;
}
