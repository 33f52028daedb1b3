// The adaptive code tree shared by compressor and decompressor: 286 symbols
// (256 literals, 30 match-length symbols) on 571 nodes kept ordered by count,
// updated after every symbol so that both sides change it alike and no code
// table is ever sent.
//
// The tree lives in a work area at offsets the side chooses; nothing is
// assumed of the alignment of the area:
//   counts    kNodes counts plus sentinels (all ones) after the root
//   links     entries 0..284 the parent of node pair 2k, 2k + 1;
//             entries 285..570 the node holding symbol s (at 285 + s)
//   child     per node its lower child n (children n, n + 1; n is the
//             0-branch), or kLeaf + symbol for a leaf
#ifndef ZORV_KERNEL_COMPRESS_COMP_MODEL_H
#define ZORV_KERNEL_COMPRESS_COMP_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "comp_geometry.h"
#include "kcore.h"

namespace zcomp {

template <typename T>
inline T Load(const uint8_t* p) {
    T v;
    kmemcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
inline void Store(uint8_t* p, T v) {
    kmemcpy(p, &v, sizeof v);
}

constexpr uint32_t kSymbolLinks = kSymbols - 1;  // first symbol-to-node entry

// CountT and LinkT are the widths of the counts and of the link entries in
// the work area (child links are always 16 bits).
template <typename CountT, typename LinkT, uint32_t Counts, uint32_t Links, uint32_t Child,
          uint32_t Sentinels>
class Model {
public:
    explicit Model(uint8_t* work) : w_(work) {}

    uint32_t count(uint32_t node) const { return Load<CountT>(w_ + Counts + node * sizeof(CountT)); }
    uint32_t child(uint32_t node) const { return Load<uint16_t>(w_ + Child + node * 2); }
    uint32_t link(uint32_t i) const { return Load<LinkT>(w_ + Links + i * sizeof(LinkT)); }
    uint32_t parent(uint32_t node) const { return link(node >> 1); }
    uint32_t node_of(uint32_t symbol) const { return link(kSymbolLinks + symbol); }

    void set_count(uint32_t node, uint32_t v) {
        Store<CountT>(w_ + Counts + node * sizeof(CountT), static_cast<CountT>(v));
    }
    void set_child(uint32_t node, uint32_t v) {
        Store<uint16_t>(w_ + Child + node * 2, static_cast<uint16_t>(v));
    }
    void set_link(uint32_t i, uint32_t v) {
        Store<LinkT>(w_ + Links + i * sizeof(LinkT), static_cast<LinkT>(v));
    }

    void SetSentinels() {
        for (uint32_t i = 0; i < Sentinels; ++i) {
            set_count(kNodes + i, static_cast<CountT>(~CountT{0}));
        }
    }

    // Leaves 0..285 hold symbols 0..285 with count 1; node 286 + k is the
    // parent of nodes 2k and 2k + 1 with the sum of their counts.
    void Initialise() {
        for (uint32_t s = 0; s < kSymbols; ++s) {
            set_count(s, 1);
            set_child(s, kLeaf + s);
            set_link(kSymbolLinks + s, s);
        }
        for (uint32_t k = 0; k < kSymbols - 1; ++k) {
            const uint32_t n = kSymbols + k;
            set_child(n, 2 * k);
            set_count(n, count(2 * k) + count(2 * k + 1));
            set_link(k, n);
        }
        set_link(kLinks - 1, 0);
        SetSentinels();
    }

    // The code of a symbol: its bits right-aligned with the root's branch
    // highest, and their number. Gathered from the leaf upwards, each node
    // left contributing its parity, so no bit reversal is needed.
    uint32_t Code(uint32_t symbol, uint32_t* bits) const {
        uint32_t code = 0, n = 0;
        for (uint32_t x = node_of(symbol); x != kRoot; x = parent(x)) {
            code |= (x & 1) << n;
            ++n;
        }
        *bits = n;
        return code;
    }

    // Adds one occurrence of the symbol held by leaf `x`. Before a count
    // grows, the node trades places with the highest node of equal count,
    // so the counts stay ordered by node number.
    void Update(uint32_t x) {
        while (x != kRoot) {
            const uint32_t c = count(x);
            if (count(x + 1) == c) {
                uint32_t l = x + 1;
                while (count(l + 1) == c) {
                    ++l;
                }
                Exchange(x, l);
                x = l;
            }
            set_count(x, c + 1);
            x = parent(x);
        }
        set_count(kRoot, count(kRoot) + 1);
    }

    void UpdateSymbol(uint32_t symbol) { Update(node_of(symbol)); }

private:
    // What nodes a and b hold trades places; the counts stay with the node
    // numbers, and the parents of both places are unchanged.
    void Exchange(uint32_t a, uint32_t b) {
        const uint32_t ca = child(a), cb = child(b);
        set_child(a, cb);
        set_child(b, ca);
        Adopt(cb, a);
        Adopt(ca, b);
    }
    void Adopt(uint32_t content, uint32_t node) {
        if (content >= kLeaf) {
            set_link(kSymbolLinks + content - kLeaf, node);
        } else {
            set_link(content >> 1, node);
        }
    }

    uint8_t* w_;
};

}  // namespace zcomp

#endif  // ZORV_KERNEL_COMPRESS_COMP_MODEL_H
