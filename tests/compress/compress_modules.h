// Test helpers of the compression modules: the module table as a list,
// memory with guard pages, and a token coder built on the kernel's own model
// (the other direction of the independent coder in blockcodec.py).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compress_table.h"

namespace ctest {

const std::vector<Module>& Modules();
const Module* FindModule(const std::string& name);

// A byte area of exactly `size` bytes between inaccessible pages: its end
// touches the page after it, or with `at_start` its start touches the page
// before it.
class GuardedArea {
public:
    GuardedArea(size_t size, bool at_start = false);
    ~GuardedArea();
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* map_ = nullptr;
    size_t map_size_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// A literal (length 1), a match (length 3 to 254, value the distance), or
// for damaged blocks: `raw` bits of value sent as they are, or a match's
// symbol and length extension without its position (value kNoPosition).
struct Token {
    uint32_t length;
    uint32_t value;
    uint32_t raw = 0;
    bool match() const { return length > 1; }
};
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

// Codes token lists into coded blocks (header included) with the kernel
// module's model and fixed code, re-initialising the model as the
// compressor does: at a stream's first block and at the limit.
class TokenCoder {
public:
    virtual ~TokenCoder() = default;
    virtual std::vector<uint8_t> Block(const std::vector<Token>& tokens) = 0;
    // The code bits of a symbol in the current model, as '0'/'1'.
    virtual std::string Code(uint32_t symbol) = 0;
    virtual void Update(uint32_t symbol) = 0;
    virtual uint32_t RootCount() = 0;
};
std::unique_ptr<TokenCoder> MakeTokenCoder(const std::string& module);

}  // namespace ctest
