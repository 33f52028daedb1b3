#include "rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "common/fd_io.h"
#include "common/registry.h"
#include "common/zorv_globals.h"
#include "gost/fcs32cc.h"

unsigned char RULES[Zorv::Rules::kRulesSize] = {};
unsigned char ATABLE[Zorv::Rules::kATableSize] = {};
SSList SS = {nullptr, Zorv::Rules::kCommentWidth};
std::mutex g_mx_Rules;

namespace Zorv::Rules {

namespace {

uint32_t LoadLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLe32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

uint32_t RulesWord(const unsigned char* rules, size_t i) {
    return i < kRulesSize / 4 ? LoadLe32(rules + 4 * i) : 0;
}

int32_t ATableCount(const unsigned char* atable) {
    return int32_t(LoadLe32(atable + kATableCount));
}

bool RulesImageValid(const unsigned char* rules) {
    return LoadLe32(rules + kRulesCheck) == ~FCS32(rules, int32_t(kRulesCheck));
}

bool ATableImageValid(const unsigned char* atable) {
    return LoadLe32(atable + kATableCheck) == ~FCS32(atable, int32_t(kATableCheck));
}

}  // namespace Zorv::Rules

using namespace Zorv::Rules;

int Load(const char* path) {
    if (path == nullptr)
        return -1;
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    unsigned char rules[kRulesSize];
    unsigned char atable[kATableSize];
    if (!read_all(fd.get(), reinterpret_cast<char*>(rules), sizeof rules) || !RulesImageValid(rules))
        return -1;
    if (!read_all(fd.get(), reinterpret_cast<char*>(atable), sizeof atable) || !ATableImageValid(atable))
        return -1;

    std::lock_guard<std::mutex> lock(g_mx_Rules);
    std::memcpy(RULES, rules, sizeof RULES);
    std::memcpy(ATABLE, atable, sizeof ATABLE);
    initSSList(&SS, kCommentWidth);
    const int32_t count = ATableCount(ATABLE);
    for (int32_t i = 0; i < count; ++i) {
        // One text: up to its NUL, at most width + 1 bytes.
        char text[kCommentWidth + 2] = {};
        size_t length = 0;
        for (;;) {
            char c;
            if (!read_all(fd.get(), &c, 1))
                return -1;
            text[length++] = c;
            if (c == 0 || length == size_t(kCommentWidth) + 1)
                break;
        }
        addSSList(&SS, text);
    }
    char textCheck[4];
    return read_all(fd.get(), textCheck, sizeof textCheck) ? 0 : -1;
}

int Save(const char* path, unsigned mode) {
    if (path == nullptr)
        return -1;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;

    bool ok;
    uint32_t word1;
    {
        std::lock_guard<std::mutex> lock(g_mx_Rules);
        word1 = RulesWord(RULES, 1);
        ok = write_all(fd, reinterpret_cast<const char*>(RULES), sizeof RULES) &&
             write_all(fd, reinterpret_cast<const char*>(ATABLE), sizeof ATABLE);
        const int32_t count = ATableCount(ATABLE);
        uint32_t crc = 0xFFFFFFFFu;
        for (int32_t i = 0; ok && i < count; ++i) {
            const char* text = getSSList(&SS, i);
            if (text == nullptr)
                continue;
            const size_t length = std::strlen(text) + 1;
            crc = FCS32cont(text, uint32_t(length), crc);
            ok = write_all(fd, text, length);
        }
        if (ok) {
            unsigned char check[4];
            StoreLe32(check, count > 0 ? ~crc : 0);
            ok = write_all(fd, reinterpret_cast<const char*>(check), sizeof check);
        }
    }
    if (ok) {
        Registry_RegSetValueLongIntHex(installDir, "BLOCK_NO_IPPACK", (word1 & kFlag6) ? 1 : 0);
        Registry_RegSetValueLongIntHex(installDir, "BLOCK_NO_VPN_IPPACK", (word1 & kFlag7) ? 0 : 1);
    }
    // Flushed and closed also after a failed write.
    if (::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    return ok ? 0 : -1;
}
