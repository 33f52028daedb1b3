#include "gui_zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "common/fd_io.h"

namespace {

enum State : int {
    kNone = 0,      // zeroed, ended, or never started
    kWriting = 1,   // open; entries may be added
    kFinalized = 2, // central directory written and the file closed
    kBroken = 3,    // an add broke off with its entry begun: only the end remains
};

// The entry's date in the zip's DOS form, which holds the years 1980 to 2107.
tm_zip entryTime(time_t modified) {
    std::tm local{};
    tm_zip out{};
    if (::localtime_r(&modified, &local) == nullptr || local.tm_year < 80) {
        out.tm_mday = 1;
        out.tm_year = 1980;
        return out;
    }
    if (local.tm_year > 207) {
        out.tm_sec = 58;
        out.tm_min = 59;
        out.tm_hour = 23;
        out.tm_mday = 31;
        out.tm_mon = 11;
        out.tm_year = 2107;
        return out;
    }
    out.tm_sec = static_cast<uInt>(local.tm_sec);
    out.tm_min = static_cast<uInt>(local.tm_min);
    out.tm_hour = static_cast<uInt>(local.tm_hour);
    out.tm_mday = static_cast<uInt>(local.tm_mday);
    out.tm_mon = static_cast<uInt>(local.tm_mon);
    out.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return out;
}

// Copies the open source into the begun entry: false on a read or write error.
bool copyInto(zipFile zip, int fd) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK)
            return false;
    }
}

}  // namespace

bool mz_zip_writer_init_file(mz_zip_archive* zip, const char* path, uint64_t reserve) {
    if (zip == nullptr || path == nullptr || zip->state != kNone || reserve != 0)
        return false;
    zipFile file = zipOpen64(path, APPEND_STATUS_CREATE);
    if (file == nullptr)
        return false;
    zip->file = file;
    zip->state = kWriting;
    return true;
}

bool mz_zip_writer_add_file(mz_zip_archive* zip, const char* name, const char* source,
                            const void* comment, uint16_t commentSize, unsigned levelAndFlags) {
    if (zip == nullptr || zip->state != kWriting || name == nullptr || source == nullptr)
        return false;
    // The source must be a whole regular file: a folder, a pipe or a device
    // has no size to archive.
    const UniqueFd input(::open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (input.get() < 0 || ::fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const std::string commentText =
        comment != nullptr ? std::string(static_cast<const char*>(comment), commentSize) : std::string();

    unsigned level = levelAndFlags & 0xF;
    if (level > 9)
        level = 9;
    zip_fileinfo info{};
    info.tmz_date = entryTime(st.st_mtime);
    const int zip64 = static_cast<uint64_t>(st.st_size) >= 0xFFFFFFFFu ? 1 : 0;
    zipFile file = static_cast<zipFile>(zip->file);
    if (zipOpenNewFileInZip64(file, name, &info, nullptr, 0, nullptr, 0,
                              commentText.empty() ? nullptr : commentText.c_str(),
                              level == 0 ? 0 : Z_DEFLATED, static_cast<int>(level), zip64) != ZIP_OK) {
        zip->state = kBroken;
        return false;
    }
    const bool copied = copyInto(file, input.get());
    if (zipCloseFileInZip(file) != ZIP_OK || !copied) {
        zip->state = kBroken;
        return false;
    }
    return true;
}

bool mz_zip_writer_finalize_archive(mz_zip_archive* zip) {
    if (zip == nullptr || zip->state != kWriting)
        return false;
    // zipClose releases the handle whatever its result.
    const bool closed = zipClose(static_cast<zipFile>(zip->file), nullptr) == ZIP_OK;
    zip->file = nullptr;
    zip->state = closed ? kFinalized : kBroken;
    return closed;
}

bool mz_zip_writer_end(mz_zip_archive* zip) {
    if (zip == nullptr || zip->state == kNone)
        return false;
    bool ok = true;
    if (zip->file != nullptr)
        ok = zipClose(static_cast<zipFile>(zip->file), nullptr) == ZIP_OK;
    zip->file = nullptr;
    zip->state = kNone;
    return ok;
}
