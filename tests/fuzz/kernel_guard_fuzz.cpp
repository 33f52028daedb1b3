// Fuzz target fuzz_kernel_guard: the guarded-file list with a list block and
// guard requests from the input.
//
// Input: uint16 block length L (little-endian), L bytes of list block (its
// size word is set to L, every other byte as given, damaged or not), then
// request records, each a uint8 length n and n bytes whose size word is kept
// when it is at most n (else set to n). Every block and record lies in a
// buffer of exactly its size, so a read outside shows.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FSFilter.h"
#include "kernel_glue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kglue::Reset();
    if (size < 2 || GuardCreateExtension() != 0)
        return 0;
    size_t pos = 0;
    const size_t length = std::min<size_t>(LoadLE16(data), size - 2);
    pos = 2;
    std::vector<uint8_t> block(data + pos, data + pos + length);
    pos += length;
    if (block.size() >= GFILE_LIST_HEADER)
        StoreLE32(&block[GFILE_LIST_SIZE], static_cast<uint32_t>(block.size()));
    GuardInstallList(block.data(), static_cast<uint32_t>(block.size()));

    while (pos < size) {
        const size_t n = std::min<size_t>(data[pos], size - pos - 1);
        ++pos;
        std::vector<uint8_t> record(data + pos, data + pos + n);
        pos += n;
        if (record.size() >= 4 && LoadLE32(record.data()) > record.size())
            StoreLE32(record.data(), static_cast<uint32_t>(record.size()));
        if (record.size() < 4)
            continue;  // the glue hands over at least the size word
        Zorv_FS_Ioctl(record.data());
    }
    GuardReleaseExtension();
    return 0;
}
