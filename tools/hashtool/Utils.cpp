#include "Utils.h"

#include <string.h>
#include <time.h>

#include "HashFiles.h"
#include "Texts.h"

namespace {

constexpr size_t kUtfStrSize = 2048;
constexpr size_t kLogNameMax = 4095;   // longest report name
constexpr size_t kLogNameBase = 4094;  // characters taken from the hash-file path

char utfstr[kUtfStrSize];
char htime[32];

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

void zorv_win1251ToUTF8(const char* src, char* out, size_t size) {
    if (size == 0) {
        return;
    }
    size_t n = 0;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(src); *s && n + 2 < size;
         ++s) {
        const unsigned char c = *s;
        if (c >= 0xC0 && c <= 0xEF) {  // А..п
            out[n++] = static_cast<char>(0xD0);
            out[n++] = static_cast<char>(c - 0x30);
        } else if (c >= 0xF0) {  // р..я
            out[n++] = static_cast<char>(0xD1);
            out[n++] = static_cast<char>(c - 0x70);
        } else if (c == 0xA8) {  // Ё
            out[n++] = static_cast<char>(0xD0);
            out[n++] = static_cast<char>(0x81);
        } else if (c == 0xB8) {  // ё, in the tool's own two-byte form
            out[n++] = static_cast<char>(0xD1);
            out[n++] = static_cast<char>(0xD1);
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = '\0';
}

void zorv_UTF8Towin1251(const char* src, char* out, size_t size) {
    if (size == 0) {
        return;
    }
    size_t n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    while (s[0] && n + 1 < size) {
        const unsigned char c = s[0];
        const unsigned char next = s[1];
        const bool lead = c == 0x81 || c == 0xD0 || c == 0xD1;
        if (lead && next == 0) {
            // A pair cut by the end of the text: keep the lone byte.
            out[n++] = static_cast<char>(c);
            s += 1;
        } else if (c == 0x81) {
            out[n++] = static_cast<char>(0xA8);
            s += 2;
        } else if (c == 0xD1 && next == 0xD1) {
            out[n++] = static_cast<char>(0xB8);
            s += 2;
        } else if (c == 0xD0) {
            out[n++] = static_cast<char>(next + 0x30);
            s += 2;
        } else if (c == 0xD1) {
            out[n++] = static_cast<char>(next + 0x70);
            s += 2;
        } else {
            out[n++] = static_cast<char>(c);
            s += 1;
        }
    }
    out[n] = '\0';
}

const char* CNV_ENC(const char* cp1251) {
    zorv_win1251ToUTF8(cp1251, utfstr, sizeof utfstr);
    return utfstr;
}

void CNV_HI(HashEntry* entry) {
    if (entry == nullptr || entry->Algorithm != kAlgGost94) {
        return;
    }
    char copy[sizeof entry->StartDir];
    const auto convert = [&copy](char* field, size_t size) {
        memcpy(copy, field, size);
        copy[size - 1] = '\0';
        zorv_win1251ToUTF8(copy, field, size);
    };
    convert(entry->StartDir, sizeof entry->StartDir);
    convert(entry->Comment, sizeof entry->Comment);
    convert(entry->FileName, sizeof entry->FileName);
    convert(entry->HashFilePath, sizeof entry->HashFilePath);
}

int StringToHash32(HashEntry* entry, const char* text) {
    if (entry == nullptr || text == nullptr) {
        return 1;
    }
    uint8_t hash[32];
    for (size_t i = 0; i < sizeof hash; ++i) {
        const int hi = HexDigit(static_cast<unsigned char>(text[2 * i]));
        if (hi < 0) {
            return 1;
        }
        const int lo = HexDigit(static_cast<unsigned char>(text[2 * i + 1]));
        if (lo < 0) {
            return 1;
        }
        hash[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (text[64] != '\0' && text[64] != ' ') {
        return 1;
    }
    memcpy(entry->Hash, hash, sizeof hash);
    return 0;
}

void Hash32ToString(const uint8_t hash[32], char* out, size_t size) {
    if (size == 0) {
        return;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[65];
    for (size_t i = 0; i < 32; ++i) {
        text[2 * i] = kDigits[hash[i] >> 4];
        text[2 * i + 1] = kDigits[hash[i] & 0x0F];
    }
    text[64] = '\0';
    const size_t n = size - 1 < 64 ? size - 1 : 64;
    memcpy(out, text, n);
    out[n] = '\0';
}

const char* GetHashAlgName(int algorithm) {
    return algorithm == kAlgGost94 ? texts::kAlgName94 : texts::kAlgName2012;
}

const char* GetHashTime() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    snprintf(htime, sizeof htime, "%02u:%02u:%02u %02u.%02u.%04u",
             static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
             static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(local.tm_mday),
             static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_year + 1900));
    return htime;
}

const char* GetHashErrorText(unsigned code) {
    switch (code) {
        case kHashOk:
            return texts::kOk;
        case kHashDataOpenError:
            return texts::kErrDataOpen;
        case kHashDataReadError:
            return texts::kErrDataRead;
        case kHashLoadParamError:
        case kHashSaveParamError:
        case kHashListParamError:
            return texts::kErrParams;
        case kHashFileOpenError:
            return texts::kErrHashOpen;
        case kHashFileReadError:
            return texts::kErrHashRead;
        case kHashFileCreateError:
            return texts::kErrHashCreate;
        case kHashFileWriteError:
            return texts::kErrHashWrite;
        case kHashListOpenError:
            return texts::kErrListOpen;
        case kHashListReadError:
            return texts::kErrListRead;
        default:
            return texts::kUnknown;
    }
}

void MakeLogFileName(const char* hashFilePath, char* name, size_t nameSize) {
    if (name == nullptr || nameSize == 0) {
        return;
    }
    if (hashFilePath == nullptr) {
        name[0] = '\0';
        return;
    }
    char log[kLogNameMax + 1];
    size_t len = strnlen(hashFilePath, kLogNameBase);
    memcpy(log, hashFilePath, len);
    log[len] = '\0';

    // The last path component; a '.' that starts it is no extension.
    size_t base = len;
    while (base > 0 && !IsSeparator(log[base - 1])) {
        --base;
    }
    size_t dot = 0;
    for (size_t i = len; i > base + 1; --i) {
        if (log[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }

    const auto append = [&log, &len](const char* tail) {
        for (; *tail && len < kLogNameMax; ++tail) {
            log[len++] = *tail;
        }
        log[len] = '\0';
    };
    bool lstExtension = len >= 4;
    for (size_t i = 0; lstExtension && i < 4; ++i) {
        lstExtension = AsciiLower(log[len - 4 + i]) == ".lst"[i];
    }
    if (lstExtension) {
        append(".lst");
    } else if (dot != 0) {
        len = dot + 1;
        append("lst");
    } else {
        append(".lst");
    }

    const size_t n = len < nameSize - 1 ? len : nameSize - 1;
    memcpy(name, log, n);
    name[n] = '\0';
}

FILE* CreateLogFile(const char* hashFilePath, char* name, size_t nameSize) {
    if (hashFilePath == nullptr) {
        if (name != nullptr && nameSize > 0) {
            name[0] = '\0';
        }
        return nullptr;
    }
    char log[kLogNameMax + 1];
    MakeLogFileName(hashFilePath, log, sizeof log);
    if (name != nullptr && nameSize > 0) {
        const size_t n = strnlen(log, nameSize - 1);
        memcpy(name, log, n);
        name[n] = '\0';
    }
    return fopen(log, "wb");
}

void WriteLogFile(FILE* log, const char* text, int lineEnd) {
    if (log == nullptr) {
        return;
    }
    fwrite(text, 1, strlen(text), log);
    if (lineEnd != 0) {
        fwrite("\r\n", 1, 2, log);
    }
}

void WriteToLogAndPrint(FILE* log, const char* text, int lineEnd) {
    WriteLogFile(log, text, lineEnd);
    printf(lineEnd != 0 ? "%s\n" : "%s", text);
}

void CloseLogFile(FILE* log) {
    if (log == nullptr) {
        return;
    }
    WriteLogFile(log, CNV_ENC(texts::kProgramLine), 0);
    WriteLogFile(log, GetHashTime(), 1);
    fclose(log);
}
