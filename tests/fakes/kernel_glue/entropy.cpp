/*
 * Serves KERN_get_random_bytes from a repeating byte pattern, so tests see the same bytes on each
 * run. One process-wide state, guarded by its own mutex, holds the pattern, the availability
 * switch and the call count. The setters change it, and each request reads the pattern from its
 * first byte again.
 */
#include "entropy.h"

#include <mutex>

#include "kern_glue.h"

namespace kglue {

namespace {

struct Entropy {
    std::mutex mu;
    bool available = true;
    std::vector<uint8_t> pattern;
    uint64_t calls = 0;
};

Entropy& E() {
    static Entropy* e = new Entropy;  // never destroyed: core threads may outlive statics
    return *e;
}

std::vector<uint8_t> DefaultPattern() {
    std::vector<uint8_t> p(61);
    for (size_t i = 0; i < p.size(); ++i) {
        // Byte 0 is 0x3D ^ 0xA7 = 0x9A. None is zero: the product's low byte first equals 0xA7 at
        // i + 1 = 179.
        p[i] = static_cast<uint8_t>(0x3D * (i + 1) ^ 0xA7);
    }
    return p;
}

}  // namespace

void SetEntropy(const std::vector<uint8_t>& pattern) {
    std::lock_guard<std::mutex> g(E().mu);
    E().pattern = pattern.empty() ? DefaultPattern() : pattern;
    E().available = true;
}

void SetEntropyAvailable(bool available) {
    std::lock_guard<std::mutex> g(E().mu);
    E().available = available;
}

uint64_t EntropyCalls() {
    std::lock_guard<std::mutex> g(E().mu);
    return E().calls;
}

void ResetEntropy() {
    std::lock_guard<std::mutex> g(E().mu);
    E().available = true;
    E().pattern = DefaultPattern();
    E().calls = 0;
}

}  // namespace kglue

extern "C" int32_t KERN_get_random_bytes(void* dst, uint32_t len) {
    kglue::Entropy& e = kglue::E();
    std::lock_guard<std::mutex> g(e.mu);
    ++e.calls;
    if (!e.available || !dst) {
        return -1;
    }
    if (e.pattern.empty()) {
        e.pattern = kglue::DefaultPattern();
    }
    auto* out = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < len; ++i) {
        out[i] = e.pattern[i % e.pattern.size()];
    }
    return 0;
}
