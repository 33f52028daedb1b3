// One block compression module over its geometry: the compressor's and the
// decompressor's work areas, their snapshots, and the block decoder. The
// module sources (comp1x3.cpp, comp2x3.cpp, comp8x7.cpp) instantiate it and
// export its entry points.
#ifndef ZORV_KERNEL_COMPRESS_COMP_MODULE_H
#define ZORV_KERNEL_COMPRESS_COMP_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "comp_fixed.h"
#include "comp_geometry.h"
#include "comp_model.h"
#include "kcore.h"

namespace zcomp {

// Copies between a work-area table and the 16-bit little-endian table of a
// snapshot (only the low 16 bits of wider entries are kept).
template <typename T>
inline void SaveTable(uint8_t* save, const uint8_t* work, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        StoreLE16(save + 2 * i, static_cast<uint16_t>(Load<T>(work + i * sizeof(T))));
    }
}
template <typename T>
inline void RestoreTable(uint8_t* work, const uint8_t* save, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        Store<T>(work + i * sizeof(T), static_cast<T>(LoadLE16(save + 2 * i)));
    }
}

template <typename G>
struct Compressor {
    using L = typename G::Comp;
    using ModelT = Model<uint32_t, uint32_t, L::kCounts, L::kLinkTable, L::kChild, L::kSentinels>;

    static uint8_t* NewBuf(uint8_t* work) {
        if (work == nullptr) {
            return nullptr;
        }
        work[L::kFlag] = 0;
        StoreLE16(work + L::kHistoryStart, static_cast<uint16_t>(G::kHistory));
        kmemset(work + L::kCoder, 0, L::kSize - L::kCoder);
        return work;
    }

    // History, counts, links, child links with the history start, flag.
    static void SaveBuf(uint8_t* save, const uint8_t* work) {
        kmemcpy(save, work, G::kHistory);
        SaveTable<uint32_t>(save + G::kSaveCounts, work + L::kCounts, kNodes);
        SaveTable<uint32_t>(save + G::kSaveLinks, work + L::kLinkTable, kLinks);
        SaveTable<uint16_t>(save + G::kSaveChild, work + L::kChild, kNodes + 1);
        save[G::kSaveCompFlag] = work[L::kFlag];
    }

    static void RestBuf(uint8_t* work, const uint8_t* save) {
        kmemcpy(work, save, G::kHistory);
        RestoreTable<uint32_t>(work + L::kCounts, save + G::kSaveCounts, kNodes);
        RestoreTable<uint32_t>(work + L::kLinkTable, save + G::kSaveLinks, kLinks);
        RestoreTable<uint16_t>(work + L::kChild, save + G::kSaveChild, kNodes + 1);
        work[L::kFlag] = save[G::kSaveCompFlag];
        ModelT(work).SetSentinels();
    }

    static void NewSave(uint8_t* save) { save[G::kSaveCompFlag] = 0; }
};

template <typename G>
struct Decompressor {
    using L = typename G::UnComp;
    using ModelT = Model<uint16_t, uint16_t, L::kCounts, L::kLinkTable, L::kChild, L::kSentinels>;

    static void NewBuf(uint8_t* work) {
        if (work == nullptr) {
            return;
        }
        work[L::kFlag] = 0;
        StoreLE16(work + L::kConsumed, 0);
    }

    static int32_t GetCompSize(const uint8_t* work) {
        return work == nullptr ? 0 : LoadLE16(work + L::kConsumed);
    }

    static void SaveBuf(uint8_t* save, const uint8_t* work) {
        kmemcpy(save, work, G::kHistory);
        SaveTable<uint16_t>(save + G::kSaveCounts, work + L::kCounts, kNodes);
        SaveTable<uint16_t>(save + G::kSaveLinks, work + L::kLinkTable, kLinks);
        SaveTable<uint16_t>(save + G::kSaveChild, work + L::kChild, kNodes);
        save[G::kSaveUnCompFlag] = work[L::kFlag];
    }

    static void RestBuf(uint8_t* work, const uint8_t* save) {
        kmemcpy(work, save, G::kHistory);
        RestoreTable<uint16_t>(work + L::kCounts, save + G::kSaveCounts, kNodes);
        RestoreTable<uint16_t>(work + L::kLinkTable, save + G::kSaveLinks, kLinks);
        RestoreTable<uint16_t>(work + L::kChild, save + G::kSaveChild, kNodes);
        work[L::kFlag] = save[G::kSaveUnCompFlag];
        // The equal-count search stops at the sentinel, also when this area's
        // model was never initialised.
        ModelT(work).SetSentinels();
    }

    static void NewSave(uint8_t* save) { save[G::kSaveUnCompFlag] = 0; }

    // Decodes the coded block at the input offset into the output offset.
    // Returns the number of bytes decoded, 0 for a null area, -1 for a block
    // it rejects. A rejected header leaves the area as it was; damage found
    // later leaves the model with the symbols read so far and the history
    // not slid, so the caller restarts the stream or restores a snapshot.
    static int32_t Block(uint8_t* work) {
        if (work == nullptr) {
            return 0;
        }
        const uint32_t header = LoadLE16(work + L::kInput);
        if (header == 0 || header > G::kBlock) {  // stored blocks have bit 15 set
            return -1;
        }
        ModelT model(work);
        if (work[L::kFlag] == 0 || model.count(kRoot) >= G::kLimit) {
            model.Initialise();
        }

        uint32_t bit = L::kBitStart;
        uint32_t out = G::kHistory;
        uint32_t expected = header;
        do {
            // One adaptive code (at most 22 bits) from one 4-byte read.
            uint32_t window = LoadBE32(work + (bit >> 3)) << (bit & 7);
            uint32_t node = model.child(kRoot);
            uint32_t content;
            for (;;) {
                node += window >> 31;
                window <<= 1;
                ++bit;
                content = model.child(node);
                if (content >= kLeaf) {
                    break;
                }
                node = content;
            }
            if (bit >= L::kBitEnd) {
                return -1;
            }
            model.Update(node);
            const uint32_t symbol = content - kLeaf;
            if (symbol < 256) {
                work[out++] = static_cast<uint8_t>(symbol);
                --expected;
                continue;
            }

            uint32_t length = symbol - 253;
            uint32_t entry;
            if (symbol == kSymbols - 1) {
                if (!ReadFixed(work, &bit, &entry, 0)) {
                    return -1;
                }
                length = 32 + entry;
            }
            uint32_t low;
            if (!ReadFixed(work, &bit, &entry, &low)) {
                return -1;
            }
            const uint32_t distance = entry * 32 + low;
            if (bit >= L::kBitEnd) {
                return -1;
            }
            // Damage: a copy running past the block, or from before the area.
            if (length > expected || distance >= out) {
                return -1;
            }
            // Forward, byte by byte: a distance of 0 repeats the last byte.
            const uint8_t* from = work + out - distance - 1;
            uint8_t* to = work + out;
            for (uint32_t i = 0; i < length; ++i) {
                to[i] = from[i];
            }
            out += length;
            expected -= length;
        } while (expected > 0);

        StoreLE16(work + L::kConsumed, static_cast<uint16_t>((bit - L::kBitStart + 23) >> 3));
        work[L::kFlag] = 1;
        const uint32_t n = out - G::kHistory;
        kmemmove(work, work + n, G::kHistory);
        return static_cast<int32_t>(n);
    }

private:
    // One fixed code from the 16 bits at the bit position (a 3-byte read),
    // and when `low` is given the 5 raw bits that follow it. False for a
    // pattern that is no code.
    static bool ReadFixed(const uint8_t* work, uint32_t* bit, uint32_t* entry, uint32_t* low) {
        const uint8_t* p = work + (*bit >> 3);
        const uint32_t w =
            ((static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2])
             << (*bit & 7) >> 8) & 0xFFFF;
        if (w >= kFixedInvalid) {
            return false;
        }
        const uint32_t e = kFixedCode.entry[w >> 5];
        const uint32_t bits = FixedLength(e);
        *entry = e;
        *bit += bits;
        if (low != nullptr) {
            *low = (w << bits & 0xFFFF) >> 11;
            *bit += 5;
        }
        return true;
    }
};

}  // namespace zcomp

#endif  // ZORV_KERNEL_COMPRESS_COMP_MODULE_H
