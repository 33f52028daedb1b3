// Speed and ratio of the three block compression modules beside zlib level 1
// (raw deflate, one stream, a sync flush per block) and LZ4 (streaming, the
// history kept across blocks), on the same blocks of each corpus part.
// MB/s count input bytes both ways; "ratio" is coded bytes / input bytes.
//
// The corpus is the one `ctest -R compress.corpus_make` writes into the build
// tree (or the directory named by ZORV_COMPRESS_CORPUS in the environment).
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compress_modules.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kParts[] = {"text", "elf", "gzip", "xz", "equal", "random", "tiny", "packets"};

std::string CorpusDir() {
    const char* env = std::getenv("ZORV_COMPRESS_CORPUS");
    // A variable in the environment wins over the path compiled in, even when it is set to an
    // empty string.
    return env != nullptr ? env : ZORV_COMPRESS_CORPUS;
}

// The part's blocks for a block size: each unit split at the block size.
// All blocks lie back to back in `data` (LZ4 keeps its history in place).
struct Part {
    Bytes data;
    // Block i starts in data at the sum of the sizes before it, so readers must walk the sizes in
    // order.
    std::vector<size_t> sizes;
};

// Reads records of a four-byte length followed by that many bytes until the file ends. Returns
// false when the file cannot be opened or yields no block, so a loaded part has at least one.
bool LoadPart(const std::string& name, size_t block, Part* part) {
    FILE* f = std::fopen((CorpusDir() + "/" + name + ".units").c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    uint8_t len[4];
    while (std::fread(len, 1, 4, f) == 4) {
        // Little-endian: 10 27 00 00 is 10000. The top byte is widened before the shift, as
        // shifting it as an int could reach the sign bit.
        const size_t n = len[0] | len[1] << 8 | len[2] << 16 | size_t(len[3]) << 24;
        const size_t at = part->data.size();
        part->data.resize(at + n);
        if (std::fread(part->data.data() + at, 1, n, f) != n) {
            break;
        }
        // A unit of 10000 bytes at block size 4096 gives 4096, 4096 and 1808. Blocks never span
        // two units, and an empty unit adds none.
        for (size_t done = 0; done < n; done += block) {
            part->sizes.push_back(std::min(block, n - done));
        }
    }
    std::fclose(f);
    return !part->sizes.empty();
}

// One module's stream over a part: compresses every block; the coded blocks.
std::vector<Bytes> ModuleCompress(const ctest::Module& m, const Part& part, Bytes& work) {
    std::vector<Bytes> coded;
    // Initialised once per part; the same work buffer then carries the module's state from block
    // to block.
    m.comp_new_buf(work.data());
    const uint8_t* in = part.data.data();
    for (size_t n : part.sizes) {
        // The module reads and writes inside its work buffer, at the offsets it reports.
        std::memcpy(work.data() + m.comp_input(), in, n);
        in += n;
        const int32_t r = m.comp_block(work.data(), static_cast<int32_t>(n));
        const uint8_t* out = work.data() + m.comp_output();
        // Copied out at once, because the next block reuses the buffer.
        coded.emplace_back(out, out + r);
    }
    return coded;
}

size_t ModuleDecompress(const ctest::Module& m, const std::vector<Bytes>& coded, Bytes& work,
                        uint8_t* sink) {
    m.uncomp_new_buf(work.data());
    size_t total = 0;
    for (const Bytes& c : coded) {
        // The top bit of the second byte marks a block stored as it is: the two header bytes are
        // dropped and the rest copied, so 1002 coded bytes give 1000. The decoder does not see
        // such a block, so its buffer is initialised again before the next one.
        if (c[1] & 0x80) {
            const size_t n = c.size() - 2;
            std::memcpy(sink, c.data() + 2, n);
            m.uncomp_new_buf(work.data());
            total += n;
            continue;
        }
        std::memcpy(work.data() + m.uncomp_input(), c.data(), c.size());
        const int32_t n = m.uncomp_block(work.data());
        if (n <= 0) {
            std::abort();
        }
        // Each block overwrites the start of sink; only the total length is kept.
        std::memcpy(sink, work.data() + m.uncomp_output(), n);
        total += n;
    }
    return total;
}

// Negative bits select raw deflate without header or checksum: -13 is an 8 KB window, -12 a 4 KB
// one. Both directions call this, because inflate needs a window at least as large as the one used
// to compress.
int WindowBits(const ctest::Module& m) { return m.comp_size_block() > 2048 ? -13 : -12; }

std::vector<Bytes> ZlibCompress(const ctest::Module& m, const Part& part) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, WindowBits(m), 8, Z_DEFAULT_STRATEGY);
    std::vector<Bytes> coded;
    const uint8_t* in = part.data.data();
    // The bound is taken for one full block; the extra 64 bytes leave room for what a sync flush
    // appends.
    Bytes out(deflateBound(&z, m.comp_size_block()) + 64);
    for (size_t n : part.sizes) {
        z.next_in = const_cast<uint8_t*>(in);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // The sync flush ends each block on a byte boundary with all its output written, so it can
        // be decoded before the next arrives, while the history carries on.
        deflate(&z, Z_SYNC_FLUSH);
        coded.emplace_back(out.data(), z.next_out);
        in += n;
    }
    deflateEnd(&z);
    return coded;
}

size_t ZlibDecompress(const ctest::Module& m, const std::vector<Bytes>& coded, uint8_t* sink,
                      const std::vector<size_t>& sizes) {
    z_stream z{};
    inflateInit2(&z, WindowBits(m));
    size_t total = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
        z.next_in = const_cast<uint8_t*>(coded[i].data());
        z.avail_in = static_cast<uInt>(coded[i].size());
        z.next_out = sink;
        // The output space is exactly the block's original size; what is left of it is subtracted
        // below, so a short block lowers the total.
        z.avail_out = static_cast<uInt>(sizes[i]);
        inflate(&z, Z_SYNC_FLUSH);
        total += sizes[i] - z.avail_out;
    }
    inflateEnd(&z);
    return total;
}

std::vector<Bytes> Lz4Compress(const Part& part) {
    LZ4_stream_t* s = LZ4_createStream();
    std::vector<Bytes> coded;
    const uint8_t* in = part.data.data();
    // Enough for any block up to 64 KB.
    Bytes out(LZ4_compressBound(65536));
    for (size_t n : part.sizes) {
        // LZ4 finds matches in the earlier input where it lies in memory, so the part's data must
        // not move or change between calls.
        const int r = LZ4_compress_fast_continue(s, reinterpret_cast<const char*>(in),
                                                 reinterpret_cast<char*>(out.data()),
                                                 static_cast<int>(n), static_cast<int>(out.size()), 1);
        coded.emplace_back(out.data(), out.data() + r);
        in += n;
    }
    LZ4_freeStream(s);
    return coded;
}

size_t Lz4Decompress(const std::vector<Bytes>& coded, Bytes& out, const std::vector<size_t>& sizes) {
    LZ4_streamDecode_t* s = LZ4_createStreamDecode();
    size_t at = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
        // Blocks are decoded one after another into out, since later blocks refer back to bytes
        // already there; out must therefore hold the whole part.
        const int r = LZ4_decompress_safe_continue(
            s, reinterpret_cast<const char*>(coded[i].data()), reinterpret_cast<char*>(out.data() + at),
            static_cast<int>(coded[i].size()), static_cast<int>(sizes[i]));
        if (r != static_cast<int>(sizes[i])) {
            std::abort();
        }
        at += r;
    }
    LZ4_freeStreamDecode(s);
    return at;
}

size_t Total(const std::vector<Bytes>& coded) {
    size_t n = 0;
    for (const Bytes& c : coded) {
        n += c.size();
    }
    return n;
}

// The order must match the codecs array in Register, which casts its index to this type.
enum Codec { kModule, kZlib, kLz4 };

void Run(benchmark::State& state, const ctest::Module* m, const char* part_name, Codec codec,
         bool decompress) {
    Part part;
    // The module's block size cuts the part for zlib and LZ4 as well, so all three codecs see the
    // same blocks.
    if (!LoadPart(part_name, m->comp_size_block(), &part)) {
        state.SkipWithError("corpus part missing: run ctest -R compress.corpus_make first");
        return;
    }
    Bytes cwork(m->comp_work_size()), uwork(m->uncomp_work_size());
    // LZ4 needs room for the whole part; the module and zlib reuse the start for each block.
    Bytes sink(std::max<size_t>(part.data.size(), 65536));
    // Compressed once before timing: this is the decoder's input, and it also gives the ratio in
    // decompression runs.
    std::vector<Bytes> coded = codec == kModule ? ModuleCompress(*m, part, cwork)
                               : codec == kZlib ? ZlibCompress(*m, part)
                                                : Lz4Compress(part);
    for (auto _ : state) {
        if (!decompress) {
            // The time includes allocating the coded blocks and, for zlib and LZ4, setting up the
            // stream.
            coded = codec == kModule ? ModuleCompress(*m, part, cwork)
                    : codec == kZlib ? ZlibCompress(*m, part)
                                     : Lz4Compress(part);
            benchmark::DoNotOptimize(coded.data());
        } else {
            const size_t n = codec == kModule ? ModuleDecompress(*m, coded, uwork, sink.data())
                             : codec == kZlib ? ZlibDecompress(*m, coded, sink.data(), part.sizes)
                                              : Lz4Decompress(coded, sink, part.sizes);
            // Only the length is compared, not the bytes.
            if (n != part.data.size()) {
                state.SkipWithError("decoded size differs");
                return;
            }
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * part.data.size()));
    // 400 coded bytes for 1000 input bytes give 0.4, so smaller is better.
    state.counters["ratio"] = static_cast<double>(Total(coded)) / part.data.size();
}

// Registers 8 parts x 3 codecs x 2 directions, 48 benchmarks per module, with names such as
// Compress/<module>/text/zlib1/decompress. Each keeps the address of its module, so the list from
// ctest::Modules() must outlive the runs.
int Register() {
    const char* codecs[] = {"module", "zlib1", "lz4"};
    for (const ctest::Module& m : ctest::Modules()) {
        for (const char* part : kParts) {
            for (int c = 0; c < 3; ++c) {
                for (int dir = 0; dir < 2; ++dir) {
                    const std::string name = std::string("Compress/") + m.name + "/" + part + "/" +
                                             codecs[c] + (dir ? "/decompress" : "/compress");
                    benchmark::RegisterBenchmark(name.c_str(), Run, &m, part, static_cast<Codec>(c),
                                                 dir == 1);
                }
            }
        }
    }
    return 0;
}

// Initialising this constant runs the registration before main starts, so the benchmarks are known
// when the library looks for them.
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
