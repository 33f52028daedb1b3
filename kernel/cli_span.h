// Bounds-checked reading and writing of wire bytes: a span with a position
// and a limit. Every step checks what is left before it touches a byte; a
// step past the limit fails, leaves the bytes and the position as they were
// and marks the span failed, after which every step fails and reads give 0.
// A parser reads a whole record and asks ok() once.
#ifndef ZORV_KERNEL_CLI_SPAN_H
#define ZORV_KERNEL_CLI_SPAN_H

#include "kcore.h"

class WireReader {
public:
    // len bytes at p; a null p is an empty span.
    WireReader(const uint8_t* p, uint32_t len) : p_(p), len_(p ? len : 0) {}

    bool ok() const { return ok_; }
    uint32_t pos() const { return pos_; }
    uint32_t limit() const { return len_; }
    uint32_t left() const { return ok_ ? len_ - pos_ : 0; }
    // n more bytes can be read.
    bool has(uint32_t n) const { return ok_ && n <= len_ - pos_; }
    // The bytes from the position on.
    const uint8_t* here() const { return p_ + pos_; }

    uint8_t u8() {
        const uint8_t* at = take(1);
        return at ? at[0] : 0;
    }
    uint16_t u16be() {
        const uint8_t* at = take(2);
        return at ? LoadBE16(at) : 0;
    }
    uint16_t u16le() {
        const uint8_t* at = take(2);
        return at ? LoadLE16(at) : 0;
    }
    uint32_t u32be() {
        const uint8_t* at = take(4);
        return at ? LoadBE32(at) : 0;
    }
    uint32_t u32le() {
        const uint8_t* at = take(4);
        return at ? LoadLE32(at) : 0;
    }
    uint64_t u64le() {
        const uint8_t* at = take(8);
        return at ? LoadLE64(at) : 0;
    }
    // The next n bytes, or null.
    const uint8_t* bytes(uint32_t n) { return take(n); }
    bool skip(uint32_t n) { return take(n) != nullptr; }
    // Moves to an offset from the start (at most the limit).
    bool seek(uint32_t at) {
        if (!ok_ || at > len_) {
            ok_ = false;
            return false;
        }
        pos_ = at;
        return true;
    }
    // A span over the next n bytes, which this one steps over; a failed
    // step gives a failed span.
    WireReader sub(uint32_t n) {
        const uint8_t* at = take(n);
        WireReader inner(at, at ? n : 0);
        inner.ok_ = at != nullptr;
        return inner;
    }

private:
    const uint8_t* take(uint32_t n) {
        if (!ok_ || n > len_ - pos_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* at = p_ + pos_;
        pos_ += n;
        return at;
    }

    const uint8_t* p_;
    uint32_t len_;
    uint32_t pos_ = 0;
    bool ok_ = true;
};

class WireWriter {
public:
    // Room for cap bytes at p; a null p has no room.
    WireWriter(uint8_t* p, uint32_t cap) : p_(p), len_(p ? cap : 0) {}

    bool ok() const { return ok_; }
    uint32_t pos() const { return pos_; }
    uint32_t limit() const { return len_; }
    uint32_t left() const { return ok_ ? len_ - pos_ : 0; }
    bool has(uint32_t n) const { return ok_ && n <= len_ - pos_; }
    uint8_t* here() const { return p_ + pos_; }

    bool u8(uint8_t v) {
        uint8_t* at = take(1);
        if (at) {
            at[0] = v;
        }
        return at != nullptr;
    }
    bool u16be(uint16_t v) {
        uint8_t* at = take(2);
        if (at) {
            StoreBE16(at, v);
        }
        return at != nullptr;
    }
    bool u16le(uint16_t v) {
        uint8_t* at = take(2);
        if (at) {
            StoreLE16(at, v);
        }
        return at != nullptr;
    }
    bool u32be(uint32_t v) {
        uint8_t* at = take(4);
        if (at) {
            StoreBE32(at, v);
        }
        return at != nullptr;
    }
    bool u32le(uint32_t v) {
        uint8_t* at = take(4);
        if (at) {
            StoreLE32(at, v);
        }
        return at != nullptr;
    }
    bool u64le(uint64_t v) {
        uint8_t* at = take(8);
        if (at) {
            StoreLE64(at, v);
        }
        return at != nullptr;
    }
    // n bytes from src (which may be null only for n 0).
    bool bytes(const void* src, uint32_t n) {
        uint8_t* at = take(n);
        if (at && n) {
            kmemcpy(at, src, n);
        }
        return at != nullptr;
    }
    bool zeros(uint32_t n) {
        uint8_t* at = take(n);
        if (at && n) {
            kmemset(at, 0, n);
        }
        return at != nullptr;
    }
    // Steps over n bytes, left as they are.
    bool skip(uint32_t n) { return take(n) != nullptr; }
    // Room for the next n bytes, stepped over, or null.
    uint8_t* reserve(uint32_t n) { return take(n); }

private:
    uint8_t* take(uint32_t n) {
        if (!ok_ || n > len_ - pos_) {
            ok_ = false;
            return nullptr;
        }
        uint8_t* at = p_ + pos_;
        pos_ += n;
        return at;
    }

    uint8_t* p_;
    uint32_t len_;
    uint32_t pos_ = 0;
    bool ok_ = true;
};

#endif  // ZORV_KERNEL_CLI_SPAN_H
