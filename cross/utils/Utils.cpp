#include "utils/Utils.h"

#include <string.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "common/registry.h"
#include "common/zorv_globals.h"
#include "gost/msk_drv.h"
#include "gost/uzmake.h"

char verstr[512];

namespace {

// Appends n bytes to the output when they fit together with the terminator.
class Output {
public:
    Output(unsigned char* dst, size_t size) : dst_(dst), size_(size) {}
    bool put(const unsigned char* bytes, size_t n) {
        if (used_ + n + 1 > size_)
            return false;
        memcpy(dst_ + used_, bytes, n);
        used_ += n;
        return true;
    }
    void finish() { dst_[used_] = 0; }

private:
    unsigned char* dst_;
    size_t size_;
    size_t used_ = 0;
};

const unsigned char kEmpty[] = "";

}  // namespace

// ---- Text conversions ----------------------------------------------------------

void win1251ToUTF8(const unsigned char* src, unsigned char* dst, size_t dst_size) {
    if (dst == nullptr || dst_size == 0)
        return;
    Output out(dst, dst_size);
    for (const unsigned char* p = src != nullptr ? src : kEmpty; *p != 0; ++p) {
        const unsigned char b = *p;
        unsigned char seq[2] = {b, 0};
        size_t n = 2;
        if (b >= 0xC0 && b <= 0xEF) {
            seq[0] = 0xD0;
            seq[1] = static_cast<unsigned char>(b - 0x30);
        } else if (b >= 0xF0) {
            seq[0] = 0xD1;
            seq[1] = static_cast<unsigned char>(b - 0x70);
        } else if (b == 0xA8) {
            seq[0] = 0xD0;
            seq[1] = 0x81;
        } else if (b == 0xB8) {
            seq[0] = 0xD1;
            seq[1] = 0x91;
        } else {
            n = 1;
        }
        if (!out.put(seq, n))
            break;
    }
    out.finish();
}

void UTF8Towin1251(const unsigned char* src, unsigned char* dst, size_t dst_size) {
    if (dst == nullptr || dst_size == 0)
        return;
    Output out(dst, dst_size);
    const unsigned char* p = src != nullptr ? src : kEmpty;
    while (*p != 0) {
        const unsigned char b = p[0];
        unsigned char c = b;
        size_t step = 1;
        if ((b == 0xD0 || b == 0xD1) && p[1] != 0) {
            const unsigned char x = p[1];
            step = 2;
            if (b == 0xD0 && x == 0x81)
                c = 0xA8;
            else if (b == 0xD1 && x == 0x91)
                c = 0xB8;
            else
                c = static_cast<unsigned char>(x + (b == 0xD0 ? 0x30 : 0x70));
        }
        if (!out.put(&c, 1))
            break;
        p += step;
    }
    out.finish();
}

void win1251ToCp866(const unsigned char* src, unsigned char* dst, size_t dst_size) {
    if (dst == nullptr || dst_size == 0)
        return;
    Output out(dst, dst_size);
    for (const unsigned char* p = src != nullptr ? src : kEmpty; *p != 0; ++p) {
        const unsigned char b = *p;
        unsigned char c = b;
        if (b >= 0xF0) {
            c = static_cast<unsigned char>(b - 0x10);
        } else if (b >= 0xC0) {
            c = static_cast<unsigned char>(b - 0x40);
        } else {
            switch (b) {
                case 0xA8:
                    c = 0xF0;
                    break;  // Ё
                case 0xB8:
                    c = 0xF1;
                    break;  // ё
                case 0xB9:
                    c = 0xFC;
                    break;  // №
                case 0x96:  // en dash
                case 0x97:  // em dash
                    c = '-';
                    break;
                case 0x93:  // “
                case 0x94:  // ”
                case 0xAB:  // «
                case 0xBB:  // »
                    c = '"';
                    break;
                default:
                    if (b >= 0x80 && b <= 0xBE)
                        c = '*';
                    break;
            }
        }
        if (!out.put(&c, 1))
            break;
    }
    out.finish();
}

// ---- Memory and system information ---------------------------------------------

int32_t IsMemClear(const void* buf, size_t len) {
    if (buf == nullptr || len == 0)
        return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(buf);
    for (size_t i = 0; i < len; ++i) {
        if (bytes[i] != 0)
            return 0;
    }
    return 1;
}

int32_t GetSystemVersion() {
    struct utsname name;
    if (::uname(&name) != 0) {
        verstr[0] = '\0';
        return 0;
    }
    std::snprintf(verstr, sizeof verstr, "%s, %s (%s)", name.sysname, name.release, name.machine);
    return 1;
}

const char* getVrStr() {
    return verstr;
}

std::string formatString(const char* fmt, ...) {
    if (fmt == nullptr)
        return {};
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    }
    va_end(again);
    return text;
}

// ---- Fixed-width string list ---------------------------------------------------

// A node is this header followed by width + 1 bytes of text.
struct SSListNode {
    SSListNode* next;
};

namespace {

char* node_text(SSListNode* node) {
    return reinterpret_cast<char*>(node + 1);
}

size_t width_of(const SSList* list) {
    return list->width > 0 ? static_cast<size_t>(list->width) : 0;
}

void store_text(SSList* list, SSListNode* node, const char* text) {
    const size_t width = width_of(list);
    char* dst = node_text(node);
    const size_t n = text != nullptr ? strnlen(text, width) : 0;
    if (n > 0)
        memcpy(dst, text, n);
    memset(dst + n, 0, width + 1 - n);
}

SSListNode* node_at(SSList* list, int32_t index) {
    if (list == nullptr || index < 0)
        return nullptr;
    SSListNode* node = list->first;
    for (int32_t i = 0; node != nullptr && i < index; ++i)
        node = node->next;
    return node;
}

void free_nodes(SSListNode* node) {
    while (node != nullptr) {
        SSListNode* next = node->next;
        std::free(node);
        node = next;
    }
}

}  // namespace

void initSSList(SSList* list, int32_t width) {
    if (list == nullptr)
        return;
    clearSSList(list);
    list->width = width > 0 ? width : 0;
}

void clearSSList(SSList* list) {
    if (list == nullptr)
        return;
    free_nodes(list->first);
    list->first = nullptr;
}

int32_t addSSList(SSList* list, const char* text) {
    if (list == nullptr)
        return -1;
    SSListNode* node =
        static_cast<SSListNode*>(std::malloc(sizeof(SSListNode) + width_of(list) + 1));
    if (node == nullptr)
        return -1;
    node->next = nullptr;
    store_text(list, node, text);
    SSListNode** tail = &list->first;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    return 0;
}

char* getSSList(SSList* list, int32_t index) {
    SSListNode* node = node_at(list, index);
    return node != nullptr ? node_text(node) : nullptr;
}

void setSSList(SSList* list, int32_t index, const char* text) {
    if (SSListNode* node = node_at(list, index))
        store_text(list, node, text);
}

void delSSListFirstN(SSList* list, int32_t n) {
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < n && list->first != nullptr; ++i) {
        SSListNode* node = list->first;
        list->first = node->next;
        std::free(node);
    }
}

void delSSList(SSList* list, int32_t index) {
    if (list == nullptr || index < 0)
        return;
    SSListNode** link = &list->first;
    for (int32_t i = 0; *link != nullptr && i < index; ++i)
        link = &(*link)->next;
    if (SSListNode* node = *link) {
        *link = node->next;
        std::free(node);
    }
}

uint32_t getSSListLen(SSList* list) {
    if (list == nullptr)
        return 0;
    uint32_t total = 0;
    for (SSListNode* node = list->first; node != nullptr; node = node->next)
        total += static_cast<uint32_t>(strlen(node_text(node)) + 1);
    return total;
}

// ---- Network hooks -------------------------------------------------------------

namespace {

int run_with_system(const char* command) {
    return std::system(command);
}

std::atomic<utl_shell_runner> shell_runner{run_with_system};

}  // namespace

void SetShellRunner(utl_shell_runner runner) {
    shell_runner.store(runner != nullptr ? runner : run_with_system);
}

int32_t flushDNS() {
    static const char* const kFlushCommands[] = {
        "resolvectl flush-caches",   "systemd-resolve --flush-caches", "rndc flush",
        "systemctl restart dnsmasq", "service dnsmasq restart",
    };
    const utl_shell_runner run = shell_runner.load();
    for (const char* command : kFlushCommands) {
        if (run(command) == 0)
            return 0;
    }
    return run("nscd --invalidate=hosts");
}

int32_t flushDNSIf() {
    int32_t flush = 1;
    Registry_RegGetValueInt(installDir, "FlushDNS", &flush);
    return flush != 0 ? flushDNS() : 0;
}

int32_t RenewAdapters() {
    return 1;
}

void ResetAdapters() {}

// ---- Buffer ciphering ----------------------------------------------------------

namespace {

std::mutex key_mutex;
uint8_t testkey32[32];
bool key_is_set = false;

bool copy_key(uint8_t (&key)[32]) {
    std::lock_guard lock(key_mutex);
    if (!key_is_set)
        return false;
    memcpy(key, testkey32, sizeof key);
    return true;
}

// Runs `mode` over a copy of the data behind an all-zero IV. The copy has 32
// bytes of slack: the modes write whole 8-byte blocks.
template <typename Mode>
int32_t cipher_buffer(unsigned char* buf, uint32_t len, Mode mode) {
    uint8_t key[32];
    if (!copy_key(key))
        return 1;
    if (len > std::numeric_limits<uint32_t>::max() - 32 || (buf == nullptr && len > 0)) {
        explicit_bzero(key, sizeof key);
        return 1;
    }
    const size_t work_size = size_t{len} + 32;
    unsigned char* work = static_cast<unsigned char*>(std::calloc(work_size, 1));
    if (work == nullptr) {
        explicit_bzero(key, sizeof key);
        return 1;
    }
    if (len > 0)
        memcpy(work + 8, buf, len);
    mode(key, work, len + 8);
    if (len > 0)
        memcpy(buf, work + 8, len);
    explicit_bzero(work, work_size);
    std::free(work);
    explicit_bzero(key, sizeof key);
    return 0;
}

int32_t magma_ofb_buffer(unsigned char* buf, uint32_t len) {
    return cipher_buffer(buf, len, [](const uint8_t* key, uint8_t* work, uint32_t n) {
        EncipherData8MAGMAOFB(key, work, n);
    });
}

}  // namespace

void SetBufferKey(const uint8_t* key32) {
    std::lock_guard lock(key_mutex);
    if (key32 != nullptr) {
        memcpy(testkey32, key32, sizeof testkey32);
        key_is_set = true;
    } else {
        explicit_bzero(testkey32, sizeof testkey32);
        key_is_set = false;
    }
}

int32_t EncryptBuffer(unsigned char* buf, uint32_t len) {
    return magma_ofb_buffer(buf, len);
}

int32_t DecryptBuffer(unsigned char* buf, uint32_t len) {
    return magma_ofb_buffer(buf, len);
}

int32_t DecryptBufferGost(unsigned char* buf, uint32_t len) {
    static std::once_flag table_ready;
    std::call_once(table_ready, [] { MAKEUZ4K(domuz, domuz_v); });
    return cipher_buffer(buf, len, [](const uint8_t* key, uint8_t* work, uint32_t n) {
        EncipherData8(bukuz, key, work, n);
    });
}
