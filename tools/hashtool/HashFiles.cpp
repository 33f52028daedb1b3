#include "HashFiles.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Texts.h"
#include "Utils.h"

HashTable HashInfo;
char execdir[4096];

namespace {

// A key must begin within this many bytes of where the scan continues.
constexpr size_t kKeyWindow = 20;
// The task file's "Puthsh" key may begin this far into the file.
constexpr size_t kPuthshWindow = 4116;
constexpr size_t kSizeTextSize = 32;
constexpr size_t kHashTextSize = 65;

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

template <size_t N>
std::string_view Field(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

template <size_t N>
void CopyField(char (&field)[N], std::string_view value) {
    const size_t n = value.size() < N - 1 ? value.size() : N - 1;
    memcpy(field, value.data(), n);
    field[n] = '\0';
}

void StripTrailingSeparator(char* dir) {
    const size_t n = strlen(dir);
    if (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) {
        dir[n - 1] = '\0';
    }
}

void StripClosingBracket(char* comment) {
    const size_t n = strlen(comment);
    if (n > 0 && comment[n - 1] == ']') {
        comment[n - 1] = '\0';
    }
}

FILE* OpenForReading(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr && execdir[0] != '\0') {
        const std::string inProgramDir = std::string(execdir) + "/" + path;
        file = fopen(inProgramDir.c_str(), "rb");
    }
    return file;
}

enum class ReadStatus { kOk, kCannotOpen, kCannotRead };

// Reads a whole file into `data`. A file that is empty, not a regular file,
// too large for memory, or shorter than its size is a read failure.
ReadStatus ReadWholeFile(const char* path, std::string* data) {
    FILE* file = OpenForReading(path);
    if (file == nullptr) {
        return ReadStatus::kCannotOpen;
    }
    ReadStatus status = ReadStatus::kCannotRead;
    struct stat st {};
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && fseek(file, 0, SEEK_END) == 0) {
        const long size = ftell(file);
        rewind(file);
        if (size > 0) {
            try {
                data->resize(static_cast<size_t>(size));
                if (fread(data->data(), 1, data->size(), file) == data->size()) {
                    status = ReadStatus::kOk;
                }
            } catch (const std::bad_alloc&) {
                data->clear();
            } catch (const std::length_error&) {
                data->clear();
            }
        }
    }
    fclose(file);
    return status;
}

// The decimal value of a SIZE text: leading digits with an optional sign, 0
// when there are none.
int64_t ParseSize(const char* text) {
    return strtoll(text, nullptr, 10);
}

// Whether a UTF-8 name comes back unchanged from the CP1251 text of an
// R 34.11-94 hash file.
bool SurvivesCp1251(std::string_view utf8) {
    const std::string source(utf8);
    std::string cp1251(source.size() + 1, '\0');
    zorv_UTF8Towin1251(source.c_str(), cp1251.data(), cp1251.size());
    std::string back(2 * source.size() + 3, '\0');
    zorv_win1251ToUTF8(cp1251.c_str(), back.data(), back.size());
    return strcmp(back.c_str(), source.c_str()) == 0;
}

void WarnIfNotCp1251(const HashEntry& entry) {
    if (SurvivesCp1251(Field(entry.StartDir)) && SurvivesCp1251(Field(entry.FileName))) {
        return;
    }
    fprintf(stderr, "%s\"%s/%s\"\n", CNV_ENC(texts::kWarnNotCp1251), entry.StartDir,
            entry.FileName);
}

// The text of one hash-file entry in UTF-8; the last one carries the program
// line with the time.
std::string ComposeEntry(const HashEntry& entry, bool last) {
    char digits[kHashTextSize];
    Hash32ToString(entry.Hash, digits, sizeof digits);
    char size[kSizeTextSize];
    snprintf(size, sizeof size, "%lld", static_cast<long long>(entry.Size));

    std::string text;
    text.append("\r\nStartDir = ").append(Field(entry.StartDir)).append("/\r\n");
    text.append("[").append(Field(entry.Comment)).append("]\r\n");
    text.append(" FILE = ").append(Field(entry.FileName)).append("\r\n");
    text.append(" SIZE = ").append(size).append("\r\n");
    text.append(entry.Algorithm == kAlgGost94 ? " HASH = " : " HASH2012 = ").append(digits);
    text.append("\r\n");
    if (last) {
        text.append("\r\n").append(CNV_ENC(texts::kProgramLine));
        text.append(GetHashTime()).append("\r\n");
    }
    return text;
}

}  // namespace

size_t FindStringInBuf(const char* buf, size_t pos, size_t window, size_t len, const char* key,
                       char* out, size_t outSize) {
    if (buf == nullptr || len == 0 || key == nullptr || out == nullptr || outSize == 0) {
        return pos;
    }
    out[0] = '\0';
    const size_t keyLen = strlen(key);
    if (keyLen == 0 || pos >= len) {
        return pos;
    }
    const size_t end = window < len - pos ? pos + window : len;
    for (size_t at = pos; at < end && keyLen <= len - at; ++at) {
        size_t i = 0;
        while (i < keyLen && AsciiLower(buf[at + i]) == AsciiLower(key[i])) {
            ++i;
        }
        if (i < keyLen) {
            continue;
        }
        size_t value = at + keyLen;
        while (value < len && (buf[value] == ' ' || buf[value] == '=')) {
            ++value;
        }
        size_t lineEnd = value;
        while (lineEnd < len && buf[lineEnd] != '\r' && buf[lineEnd] != '\n') {
            ++lineEnd;
        }
        size_t n = lineEnd - value;
        if (n == 0 || n >= outSize) {
            return pos;
        }
        memcpy(out, buf + value, n);
        out[n] = '\0';
        while (n > 0 && out[n - 1] == ' ') {
            out[--n] = '\0';
        }
        return lineEnd + 1;
    }
    return pos;
}

int LoadHashFromFile(const char* path, HashTable* table, int* count) {
    if (count != nullptr) {
        *count = 0;
    }
    if (path == nullptr || table == nullptr) {
        return kHashLoadParamError;
    }
    table->clear();
    std::string data;
    switch (ReadWholeFile(path, &data)) {
        case ReadStatus::kCannotOpen:
            return kHashFileOpenError;
        case ReadStatus::kCannotRead:
            return kHashFileReadError;
        case ReadStatus::kOk:
            break;
    }
    const char* buf = data.data();
    const size_t len = data.size();
    size_t pos = 0;
    try {
        HashEntry entry;
        for (;;) {
            memset(&entry, 0, sizeof entry);
            pos = FindStringInBuf(buf, pos, kKeyWindow, len, "StartDir", entry.StartDir,
                                  sizeof entry.StartDir);
            if (entry.StartDir[0] == '\0') {
                strcpy(entry.StartDir, ".");
            } else {
                StripTrailingSeparator(entry.StartDir);
            }
            pos = FindStringInBuf(buf, pos, kKeyWindow, len, "[", entry.Comment,
                                  sizeof entry.Comment);
            StripClosingBracket(entry.Comment);
            pos = FindStringInBuf(buf, pos, kKeyWindow, len, "FILE", entry.FileName,
                                  sizeof entry.FileName);
            if (entry.FileName[0] == '\0') {
                break;
            }
            char size[kSizeTextSize];
            pos = FindStringInBuf(buf, pos, kKeyWindow, len, "SIZE", size, sizeof size);
            if (size[0] == '\0') {
                break;
            }
            // "HASH" also matches the start of "HASH2012"; the value found there
            // is too long for the digits, so the second search reads that line.
            char digits[kHashTextSize];
            pos = FindStringInBuf(buf, pos, kKeyWindow, len, "HASH", digits, sizeof digits);
            if (digits[0] != '\0') {
                entry.Algorithm = kAlgGost94;
            } else {
                pos = FindStringInBuf(buf, pos, kKeyWindow, len, "HASH2012", digits, sizeof digits);
                if (digits[0] != '\0') {
                    entry.Algorithm = kAlgGost2012;
                }
            }
            entry.Size = ParseSize(size);
            if (StringToHash32(&entry, digits) != 0) {
                break;
            }
            CNV_HI(&entry);
            table->push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        table->clear();
    }
    if (count != nullptr) {
        *count = static_cast<int>(table->size());
    }
    return table->empty() ? kHashFileReadError : kHashOk;
}

int SaveHashToFile(const HashEntry* table, int count) {
    if (table == nullptr) {
        return kHashSaveParamError;
    }
    FILE* file = fopen(table[0].HashFilePath, "wb");
    if (file == nullptr) {
        return kHashFileCreateError;
    }
    for (int i = 0; i < count; ++i) {
        const HashEntry& entry = table[i];
        std::string text = ComposeEntry(entry, i == count - 1);
        if (entry.Algorithm == kAlgGost94) {
            WarnIfNotCp1251(entry);
            // CP1251 never needs more bytes than the UTF-8 it comes from.
            std::string cp1251(text.size() + 1, '\0');
            zorv_UTF8Towin1251(text.c_str(), cp1251.data(), cp1251.size());
            cp1251.resize(strlen(cp1251.c_str()));
            text = std::move(cp1251);
        }
        if (fwrite(text.data(), 1, text.size(), file) != text.size()) {
            fclose(file);
            return kHashFileWriteError;
        }
    }
    // Buffered bytes reach the disk only here: a failure is a short write too.
    if (fclose(file) != 0) {
        return kHashFileWriteError;
    }
    return kHashOk;
}

int LoadHashListFromFile(const char* path, HashTable* table, int* count) {
    if (count != nullptr) {
        *count = 0;
    }
    if (path == nullptr || table == nullptr) {
        return kHashListParamError;
    }
    table->clear();
    std::string data;
    switch (ReadWholeFile(path, &data)) {
        case ReadStatus::kCannotOpen:
            return kHashListOpenError;
        case ReadStatus::kCannotRead:
            return kHashListReadError;
        case ReadStatus::kOk:
            break;
    }
    const char* buf = data.data();
    const size_t len = data.size();
    try {
        HashEntry entry;
        char defaultDir[sizeof entry.StartDir];
        FindStringInBuf(buf, 0, kKeyWindow, len, "StartDir", defaultDir, sizeof defaultDir);
        char hashFilePath[sizeof entry.HashFilePath];
        size_t pos = FindStringInBuf(buf, 0, kPuthshWindow, len, "Puthsh", hashFilePath,
                                     sizeof hashFilePath);
        for (;;) {
            memset(&entry, 0, sizeof entry);
            pos = FindStringInBuf(buf, pos, kKeyWindow, len, "[", entry.Comment,
                                  sizeof entry.Comment);
            if (entry.Comment[0] == '\0') {
                break;
            }
            StripClosingBracket(entry.Comment);
            pos = FindStringInBuf(buf, pos, kKeyWindow, len, "StartDir", entry.StartDir,
                                  sizeof entry.StartDir);
            if (entry.StartDir[0] == '\0') {
                if (defaultDir[0] == '\0') {
                    break;
                }
                strcpy(entry.StartDir, defaultDir);
            }
            StripTrailingSeparator(entry.StartDir);
            pos = FindStringInBuf(buf, pos, kKeyWindow, len, "FILE", entry.FileName,
                                  sizeof entry.FileName);
            if (entry.FileName[0] == '\0') {
                break;
            }
            entry.Algorithm = kAlgGost2012;
            if (table->empty()) {
                CopyField(entry.HashFilePath, hashFilePath);
            }
            table->push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        table->clear();
    }
    if (count != nullptr) {
        *count = static_cast<int>(table->size());
    }
    return table->empty() ? kHashListReadError : kHashOk;
}
