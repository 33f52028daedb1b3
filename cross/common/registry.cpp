#include "common/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/fd_io.h"
#include "common/filesystem.h"
#include "common/hex_text.h"

namespace {

// The getters and the setter read the file in lines of at most this many bytes;
// a longer line is read as several.
constexpr size_t kPieceSize = 1023;
constexpr int32_t kMaxValueLength = 1023;

bool valid_text(const char* text) {
    return text != nullptr && text[0] != '\0';
}

std::string registry_path(const char* dir) {
    char path[2048];
    std::snprintf(path, sizeof path, "%s/%s", dir, "registry");
    return path;
}

// End of the line that starts at pos, as the readers see it: after its LF, but
// at most kPieceSize bytes on.
size_t piece_end(std::string_view content, size_t pos) {
    size_t limit = std::min(content.size(), pos + kPieceSize);
    size_t lf = content.find('\n', pos);
    return lf != std::string_view::npos && lf < limit ? lf + 1 : limit;
}

// A line is read as a C text: a NUL byte ends it.
std::string_view as_text(std::string_view line) {
    size_t nul = line.find('\0');
    return nul == std::string_view::npos ? line : line.substr(0, nul);
}

bool is_name_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether `line` holds the setting `name`, and its value. The name must stand
// at the start of the line (after blanks) and end there: the character after
// it, whatever it is (TAB from the writer, a blank or "=" by hand), is skipped,
// but it may not continue the name.
bool getvaluefromstring(std::string_view line, std::string_view name, std::string& value) {
    line = as_text(line);
    size_t i = line.find_first_not_of("\t\n\r ");
    if (i == std::string_view::npos)
        return false;
    if (line.substr(i, name.size()) != name)
        return false;
    i += name.size();
    if (i >= line.size() || is_name_char(line[i]))
        return false;
    ++i;
    i = line.find_first_not_of("\n\r ", i);
    if (i == std::string_view::npos)
        return false;
    if (line[i] == '"' || line[i] == '\'')
        ++i;
    std::string_view v = line.substr(i);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.remove_suffix(1);
    if (!v.empty() && (v.back() == '"' || v.back() == '\''))
        v.remove_suffix(1);
    value.assign(v);
    return true;
}

enum class Lookup { kNoFile, kMissing, kFound };

// The value of the first line for `name`, cut at its first "%".
Lookup find_value(const char* dir, const char* name, std::string& value) {
    std::string content;
    if (!read_whole_file(registry_path(dir), content))
        return Lookup::kNoFile;
    std::string_view all = content;
    for (size_t pos = 0; pos < all.size();) {
        size_t end = piece_end(all, pos);
        if (getvaluefromstring(all.substr(pos, end - pos), name, value)) {
            if (size_t pct = value.find('%'); pct != std::string::npos)
                value.resize(pct);
            return Lookup::kFound;
        }
        pos = end;
    }
    return Lookup::kMissing;
}

// Removes every setting `name` as the getters find it: each piece that
// holds it goes from its start to the end of its line (a line longer than a
// piece goes whole from there), together with the empty lines and the blanks
// that follow; a piece that starts inside a longer line leaves that line's
// start and line break in place. The setter and delete share this one rule, so that what a
// getter would read is exactly what is removed. The offset of the first
// change, or npos when nothing was removed.
size_t erase_setting(std::string& content, std::string_view name) {
    size_t first_change = std::string::npos;
    std::string ignored;
    for (size_t pos = 0; pos < content.size();) {
        size_t end = piece_end(content, pos);
        if (!getvaluefromstring(std::string_view(content).substr(pos, end - pos), name, ignored)) {
            pos = end;
            continue;
        }
        if (content[end - 1] != '\n') {
            size_t lf = content.find('\n', end);
            end = lf == std::string::npos ? content.size() : lf + 1;
        }
        if (pos != 0 && content[pos - 1] != '\n') {
            // A piece inside a longer line: the line's start stays a line of
            // its own, with its line break.
            if (content[end - 1] == '\n')
                --end;
        } else {
            end = std::min(content.size(), content.find_first_not_of("\n\r ", end));
        }
        content.erase(pos, end - pos);
        first_change = std::min(first_change, pos);
    }
    return first_change;
}

int digit_value(char c, unsigned base) {
    // Octal and decimal digits are hex digits below their base.
    const int d = Zorv::Hex::DigitValue(c);
    return d >= 0 && unsigned(d) < base ? d : -1;
}

// Every character is one digit position: the running value is multiplied by
// the base, and the character's value is added when it is a digit of that
// base. Overflow wraps.
uint64_t read_digits(std::string_view text, unsigned base) {
    uint64_t value = 0;
    for (char c : text) {
        value *= base;
        if (int d = digit_value(c, base); d >= 0)
            value += unsigned(d);
    }
    return value;
}

bool parse_number(std::string_view v, uint64_t& out) {
    if (v.empty())
        return false;
    auto has = [&](std::string_view set) { return v.find_first_of(set) != std::string_view::npos; };
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        out = read_digits(v.substr(2), 16);
    } else if (v.back() == 'x' || v.back() == 'X') {
        out = read_digits(v.substr(0, v.size() - 1), 16);
    } else if (has("abcdefABCDEF")) {
        out = read_digits(v, 16);
    } else if (v.back() == 'o' || v.back() == 'O') {
        out = read_digits(v.substr(0, v.size() - 1), 8);
    } else {
        out = read_digits(v, 10);
    }
    return true;
}

int get_number(const char* dir, const char* name, uint64_t& out) {
    if (!valid_text(dir) || !valid_text(name))
        return 0;
    std::string value;
    if (find_value(dir, name, value) != Lookup::kFound)
        return 0;
    return parse_number(value, out) ? 1 : 0;
}

int hex_digit(char c) {
    int d = digit_value(c, 16);
    return d < 0 ? 0 : d;
}

}  // namespace

int Registry_RegGetValueString(const char* dir, const char* name, char* dst, int32_t len) {
    if (!valid_text(dir) || !valid_text(name) || dst == nullptr || len <= 0)
        return 0;
    std::string value;
    if (find_value(dir, name, value) != Lookup::kFound)
        return 0;
    size_t n = std::min(value.size(), size_t(len) - 1);
    std::memcpy(dst, value.data(), n);
    dst[n] = '\0';
    return 1;
}

int Registry_RegGetValueStringHex(const char* dir, const char* name, unsigned char* out,
                                  int32_t len) {
    if (!valid_text(dir) || !valid_text(name) || out == nullptr || len <= 0)
        return 0;
    std::string value;
    if (find_value(dir, name, value) != Lookup::kFound)
        return 0;
    if (value.size() > kPieceSize)
        value.resize(kPieceSize);
    size_t count = std::min(value.size() / 2, size_t(len));
    for (size_t i = 0; i < count; ++i) {
        out[i] = uint8_t(hex_digit(value[2 * i]) << 4 | hex_digit(value[2 * i + 1]));
    }
    return 1;
}

int Registry_RegGetValueUnsignedLongLong(const char* dir, const char* name, uint64_t* out) {
    uint64_t value;
    if (out == nullptr || !get_number(dir, name, value))
        return 0;
    *out = value;
    return 1;
}

int Registry_RegGetValueLongInt(const char* dir, const char* name, int64_t* out) {
    uint64_t value;
    if (out == nullptr || !get_number(dir, name, value))
        return 0;
    *out = int64_t(value);
    return 1;
}

int Registry_RegGetValueInt(const char* dir, const char* name, int32_t* out) {
    uint64_t value;
    if (out == nullptr || !get_number(dir, name, value))
        return 0;
    *out = int32_t(uint32_t(value));
    return 1;
}

int Registry_RegSetValueString(const char* dir, const char* name, const char* value, int32_t len) {
    if (!valid_text(dir) || !valid_text(name) || !valid_text(value))
        return 0;
    if (len < 1 || len > kMaxValueLength)
        return 0;

    int fd = open_create_0644(registry_path(dir).c_str(), O_RDWR);
    if (fd < 0)
        return 0;
    std::string content;
    if (!read_to_end(fd, content)) {
        ::close(fd);
        return 0;
    }

    const size_t first_change = erase_setting(content, name);
    bool ok = true;
    if (first_change != std::string::npos) {
        ok = write_all_at(fd, content.data() + first_change, content.size() - first_change,
                          off_t(first_change)) &&
             ::ftruncate(fd, off_t(content.size())) == 0;
    }
    if (ok) {
        // A last line without its line break (a hand edit, a cut-off write)
        // gets one first, so that the new line stands on its own.
        std::string line;
        if (!content.empty() && content.back() != '\n')
            line += '\n';
        line += name;
        line += "\t \"";
        for (int32_t i = 0; i < len; ++i)
            line += value[i] == '\0' ? '%' : value[i];
        line += "\"\n";
        ok = write_all_at(fd, line.data(), line.size(), off_t(content.size()));
    }
    if (::close(fd) != 0)
        ok = false;
    return ok ? 1 : 0;
}

int Registry_RegSetValueStringHex(const char* dir, const char* name, const unsigned char* data,
                                  int32_t len) {
    if (data == nullptr || len < 1 || len > 511)
        return 0;
    const std::string text = Zorv::Hex::Text(data, size_t(len), Zorv::Hex::Case::Upper);
    return Registry_RegSetValueString(dir, name, text.c_str(), int32_t(text.size()));
}

int Registry_RegSetValueUnsignedLongLongHex(const char* dir, const char* name, uint64_t value) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return Registry_RegSetValueString(dir, name, text, n);
}

int Registry_RegSetValueLongIntHex(const char* dir, const char* name, int64_t value) {
    return Registry_RegSetValueUnsignedLongLongHex(dir, name, uint64_t(value));
}

int Registry_RegDelValue(const char* dir, const char* name) {
    if (!valid_text(dir) || !valid_text(name))
        return 0;
    const std::string path = registry_path(dir);
    std::string content;
    if (!read_whole_file(path, content))
        return 0;

    erase_setting(content, name);

    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return 0;
    bool ok = write_all_at(fd, content.data(), content.size(), 0);
    if (::close(fd) != 0)
        ok = false;
    return ok ? 1 : 0;
}
