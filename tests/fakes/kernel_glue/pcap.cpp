// pcap writer for the frames the glue captured.
#include <cstdio>

#include "kernel_glue.h"

namespace kglue {
namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool WritePcap(const std::string& path, const std::vector<Frame>& frames, uint32_t linktype) {
    std::vector<uint8_t> out;
    Put32(out, 0xa1b23c4d);  // little-endian, nanosecond timestamps
    Put16(out, 2);           // version 2.4
    Put16(out, 4);
    Put32(out, 0);           // time zone offset
    Put32(out, 0);           // timestamp accuracy
    Put32(out, 65535 + 14);  // snapshot length
    Put32(out, linktype);
    for (const Frame& f : frames) {
        const int64_t ns = f.time_ns < 0 ? 0 : f.time_ns;
        Put32(out, static_cast<uint32_t>(ns / 1000000000));
        Put32(out, static_cast<uint32_t>(ns % 1000000000));
        Put32(out, static_cast<uint32_t>(f.bytes.size()));
        Put32(out, static_cast<uint32_t>(f.bytes.size()));
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace kglue
