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
        StoreLE16(save + sizeof(uint16_t) * i, static_cast<uint16_t>(Load<T>(work + i * sizeof(T))));
    }
}
template <typename T>
inline void RestoreTable(uint8_t* work, const uint8_t* save, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        Store<T>(work + i * sizeof(T), static_cast<T>(LoadLE16(save + sizeof(uint16_t) * i)));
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

    // Codes the `length` bytes at the input offset into a coded block at the
    // output offset. Returns its size (header included), 0 for a null area
    // or length 0, -1 for a length above the block size (nothing changed).
    static int32_t Block(uint8_t* work, int32_t length_arg) {
        if (work == nullptr || length_arg == 0) {
            return 0;
        }
        const uint32_t length = static_cast<uint32_t>(length_arg);
        if (length > G::kBlock) {
            return -1;
        }
        StoreLE16(work + L::kOutput, static_cast<uint16_t>(length));
        ModelT model(work);
        model.SetSentinels();
        uint32_t start = LoadLE16(work + L::kHistoryStart);
        if (work[L::kFlag] == 0) {
            // A new stream, or the one after a stored block: the decoder has
            // no history, so neither may the matches.
            model.Initialise();
            start = G::kHistory;
        } else if (model.count(kRoot) >= G::kLimit) {
            model.Initialise();
        }
        const uint32_t end = G::kHistory + length;
        BuildChains(work, start, end);

        BitWriter out{work + L::kCoded, length};
        uint32_t cur = G::kHistory;
        while (cur < end) {
            const uint32_t remaining = end - cur;
            uint32_t pos = 0;
            const uint32_t best = remaining >= 3 ? FindMatch(work, cur, remaining, &pos) : 2;
            if (best < 3) {
                Put(&out, &model, work[cur]);
                ++cur;
            } else {
                Put(&out, &model, best <= 31 ? best + 253 : kSymbols - 1);
                if (best >= 32) {
                    out.Put(FixedBits(best - 32), FixedLength(best - 32));
                }
                const uint32_t d = cur - pos - 1;
                out.Put(FixedBits(d >> 5) << 5 | (d & 31), FixedLength(d >> 5) + 5);
                cur += best;
            }
            // Give up as soon as the coded data can no longer end shorter
            // than the block; nothing is ever written past `length` bytes.
            if (!out.Flush()) {
                return Stored(work, length);
            }
        }
        const uint32_t coded = out.Finish();
        if (coded >= length) {
            return Stored(work, length);
        }
        work[L::kFlag] = 1;
        // The newest H bytes of history and block become the history.
        const uint32_t kept = start > length ? start - length : 0;
        kmemmove(work + kept, work + kept + length, G::kHistory - kept);
        StoreLE16(work + L::kHistoryStart, static_cast<uint16_t>(kept));
        return static_cast<int32_t>(2 + coded);
    }

private:
    // Positions are kept as p + kBias, 0 for none: a kept value v names a
    // usable candidate for cur exactly when v > cur, which excludes both
    // "none" and every position kBias or more bytes back.
    static constexpr uint32_t kBias = 8192;
    static constexpr uint32_t kMaxMatch = 254;
    static constexpr uint32_t kTries = 160;

    static uint32_t Hash(const uint8_t* p) {
        const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16;
        return (v * 2654435761u) >> 20;  // 12 bits
    }
    static uint32_t Link(const uint8_t* work, uint32_t p) {
        return Load<uint16_t>(work + L::kChain + 2 * p);
    }

    // Links every text position from `start` to the block's last to the
    // nearest earlier one with the same hash. The heads share their memory
    // with the coded data, which is written only afterwards.
    static void BuildChains(uint8_t* work, uint32_t start, uint32_t end) {
        uint8_t* heads = work + L::kHeads;
        kmemset(heads, 0, 4096 * 2);
        for (uint32_t p = start; p < end; ++p) {
            uint8_t* head = heads + 2 * Hash(work + p);
            Store<uint16_t>(work + L::kChain + 2 * p, Load<uint16_t>(head));
            Store<uint16_t>(head, static_cast<uint16_t>(p + kBias));
        }
    }

    // Number of equal leading bytes of a and b, at most `cap`.
    static uint32_t Agree(const uint8_t* a, const uint8_t* b, uint32_t cap) {
        uint32_t n = 2;
        while (n < cap) {
            const uint64_t x = Load<uint64_t>(a + n) ^ Load<uint64_t>(b + n);
            if (x != 0) {
                n += static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
                return n < cap ? n : cap;
            }
            n += 8;
        }
        return cap;
    }

    // The longest match for cur among the chain's candidates, the nearest of
    // equally long ones; compared no further than the block's end. Returns
    // its length (2 when there is none of 3 or more) and its position.
    static uint32_t FindMatch(const uint8_t* work, uint32_t cur, uint32_t remaining, uint32_t* pos) {
        const uint32_t cap = remaining < kMaxMatch ? remaining : kMaxMatch;
        const uint16_t first = Load<uint16_t>(work + cur);
        uint32_t best = 2, tries = kTries;
        for (uint32_t v = Link(work, cur); v > cur;) {
            const uint32_t p = v - kBias;
            if (Load<uint16_t>(work + p) == first) {
                const uint32_t n = Agree(work + p, work + cur, cap);
                if (n > best) {
                    best = n;
                    *pos = p;
                    if (n == cap) {
                        break;
                    }
                }
                if (--tries == 0) {
                    break;
                }
            }
            v = Link(work, p);
        }
        return best;
    }

    // Most significant bit first into the coded data, at most `limit` bytes.
    struct BitWriter {
        uint8_t* data;
        uint32_t limit;
        uint32_t index = 0;
        uint32_t bits = 0;  // pending in acc
        uint64_t acc = 0;

        void Put(uint32_t value, uint32_t n) {
            acc = acc << n | value;
            bits += n;
        }
        // Writes the whole bytes pending; false when the data would reach
        // the limit, so it could not end shorter than the block.
        bool Flush() {
            while (bits >= 8) {
                if (index + 1 >= limit) {
                    return false;
                }
                bits -= 8;
                data[index++] = static_cast<uint8_t>(acc >> bits);
            }
            return index + (bits != 0) < limit;
        }
        uint32_t Finish() {
            if (bits != 0) {
                data[index++] = static_cast<uint8_t>(acc << (8 - bits));
                bits = 0;
            }
            return index;
        }
    };

    static void Put(BitWriter* out, ModelT* model, uint32_t symbol) {
        uint32_t n = 0;
        const uint32_t code = model->Code(symbol, &n);
        out->Put(code, n);
        model->UpdateSymbol(symbol);
    }

    // The block sent as it is; the next block starts a new model and history.
    static int32_t Stored(uint8_t* work, uint32_t length) {
        StoreLE16(work + L::kOutput, static_cast<uint16_t>(length | kStoredBlock));
        kmemcpy(work + L::kCoded, work + G::kHistory, length);
        work[L::kFlag] = 0;
        return static_cast<int32_t>(length + 2);
    }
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
        StoreLE16(work + L::kHistoryStart, static_cast<uint16_t>(G::kHistory));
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
        kmemcpy(save + G::kSaveUnCompHistoryStart, work + L::kHistoryStart, sizeof(uint16_t));
    }

    static void RestBuf(uint8_t* work, const uint8_t* save) {
        kmemcpy(work, save, G::kHistory);
        RestoreTable<uint16_t>(work + L::kCounts, save + G::kSaveCounts, kNodes);
        RestoreTable<uint16_t>(work + L::kLinkTable, save + G::kSaveLinks, kLinks);
        RestoreTable<uint16_t>(work + L::kChild, save + G::kSaveChild, kNodes);
        work[L::kFlag] = save[G::kSaveUnCompFlag];
        kmemcpy(work + L::kHistoryStart, save + G::kSaveUnCompHistoryStart, sizeof(uint16_t));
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
        if (header == 0 || header > G::kBlock) {  // stored blocks have kStoredBlock set
            return -1;
        }
        ModelT model(work);
        // A new stream has no history; otherwise it is valid from the
        // history start on (a damaged one counts as empty).
        uint32_t start = LoadLE16(work + L::kHistoryStart);
        if (work[L::kFlag] == 0 || start > G::kHistory) {
            start = G::kHistory;
        }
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
            // Damage: a copy running past the block, or from before the
            // valid history.
            if (length > expected || distance >= out - start) {
                return -1;
            }
            Copy(work + out, distance, length);
            out += length;
            expected -= length;
        } while (expected > 0);

        StoreLE16(work + L::kConsumed, static_cast<uint16_t>((bit - L::kBitStart + 23) >> 3));
        work[L::kFlag] = 1;
        const uint32_t n = out - G::kHistory;
        kmemmove(work, work + n, G::kHistory);
        StoreLE16(work + L::kHistoryStart, static_cast<uint16_t>(start > n ? start - n : 0));
        return static_cast<int32_t>(n);
    }

private:
    // Copies `length` bytes to `to` from distance + 1 bytes before it, front
    // to back, so that a source byte written by the copy itself is read
    // after it was written (a distance of 0 repeats the last byte). Eight
    // bytes at a time where the source stays behind what is written; the
    // last unit may write up to 7 bytes past the copy, into the slack.
    static void Copy(uint8_t* to, uint32_t distance, uint32_t length) {
        const uint8_t* from = to - distance - 1;
        if (distance == 0) {
            const uint64_t run = from[0] * 0x0101010101010101ull;
            for (uint32_t i = 0; i < length; i += 8) {
                Store<uint64_t>(to + i, run);
            }
        } else if (distance >= 7) {
            for (uint32_t i = 0; i < length; i += 8) {
                Store<uint64_t>(to + i, Load<uint64_t>(from + i));
            }
        } else {
            for (uint32_t i = 0; i < length; ++i) {
                to[i] = from[i];
            }
        }
    }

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
