// Helpers of the libFuzzer targets: a scratch folder of the process, files
// written from fuzzed bytes, and the check that fails a run.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv_fuzz {

// A statement a header makes about a result did not hold: report and stop,
// which libFuzzer records as a crash with its input.
[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    abort();
}

#define FUZZ_CHECK(cond)                                   \
    do {                                                   \
        if (!(cond))                                       \
            ::zorv_fuzz::fail(__FILE__, __LINE__, #cond); \
    } while (0)

// A folder of this process under $TMPDIR (or /tmp), made on first use and
// removed at exit.
const std::string& scratch_dir();

// Writes the bytes to scratch_dir()/name, replacing the file; its path.
std::string write_scratch(const std::string& name, std::string_view bytes);

// Reads a whole file; empty when it cannot be read.
std::string read_all(const std::string& path);

// Consumes the input front to back: small fields first, the rest as one blob.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    std::string_view bytes(size_t n) {
        n = n < left() ? n : left();
        std::string_view out(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return out;
    }
    std::string_view rest() { return bytes(left()); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace zorv_fuzz
