// Geometry of the three block compression modules: block size, history, the
// work and save area sizes callers allocate, and where every region of the
// two work areas lies. The modules share one algorithm; only these numbers
// differ.
#ifndef ZORV_KERNEL_COMPRESS_COMP_GEOMETRY_H
#define ZORV_KERNEL_COMPRESS_COMP_GEOMETRY_H

#include <stdint.h>

namespace zcomp {

// Nodes of the adaptive code tree: 286 leaves and 285 internal nodes.
constexpr uint32_t kSymbols = 286;
constexpr uint32_t kNodes = 2 * kSymbols - 1;  // 571
constexpr uint32_t kRoot = kNodes - 1;         // 570
// A child link of kNodes or more marks a leaf: kNodes + symbol.
constexpr uint32_t kLeaf = kNodes;
// Link entries of one model: 285 parents of node pairs, 286 symbol-to-node
// links and one spare, so that the saved table has an even 572 entries.
constexpr uint32_t kLinks = kNodes + 1;
// The uint16 header of a block: its coded length, or with this bit set the
// length of a block sent as it is.
constexpr uint32_t kStoredBlock = 0x8000;

template <uint32_t Block, uint32_t History, uint32_t CompOutput, uint32_t UnInput,
          uint32_t CompWork, uint32_t UnWork, uint32_t Save>
struct Geometry {
    static constexpr uint32_t kBlock = Block;
    static constexpr uint32_t kHistory = History;
    static constexpr uint32_t kMaxCoded = Block + 2;
    static constexpr uint32_t kSave = Save;
    // Root count at which a model is rebuilt: one more block of at most
    // kBlock symbols can then never carry a count past 16 bits.
    static constexpr uint32_t kLimit = 65536 - (Block + 16);

    // Compressor work area.
    struct Comp {
        static constexpr uint32_t kSize = CompWork;
        static constexpr uint32_t kInput = History;  // history and block form one text
        static constexpr uint32_t kOutput = CompOutput;
        static constexpr uint32_t kCoded = CompOutput + 2;
        static constexpr uint32_t kHeads = kCoded;  // chain heads, later overwritten
        // One 16-bit link per text position; the coded data of the largest
        // block ends exactly where they begin in the 8x7 module.
        static constexpr uint32_t kChain =
            kHeads + 4097 * 2 > kCoded + Block ? kHeads + 4097 * 2 : kCoded + Block;
        static constexpr uint32_t kCounts = kChain + (History + Block) * 2 + 10;
        static constexpr uint32_t kSentinels = 4;  // 32-bit all-ones counts after the root
        static constexpr uint32_t kLinkTable = kCounts + (kNodes + kSentinels) * 4;
        static constexpr uint32_t kChild = kLinkTable + kLinks * 4;
        static constexpr uint32_t kHistoryStart = kChild + kNodes * 2;
        static constexpr uint32_t kFlag = kHistoryStart + 2;
        static constexpr uint32_t kCoder = kFlag + 1;
    };

    // Decompressor work area. The tables are kept 16 bits wide; the layout
    // of these private regions is this implementation's own.
    struct UnComp {
        static constexpr uint32_t kSize = UnWork;
        static constexpr uint32_t kOutput = History;
        static constexpr uint32_t kSlack = History + Block;
        static constexpr uint32_t kInput = UnInput;
        static constexpr uint32_t kCounts = UnInput + 2 + Block;
        static constexpr uint32_t kSentinels = 1;  // one 0xFFFF count after the root
        static constexpr uint32_t kLinkTable = kCounts + (kNodes + kSentinels) * 2;
        static constexpr uint32_t kChild = kLinkTable + kLinks * 2;
        static constexpr uint32_t kFlag = kChild + kNodes * 2;
        static constexpr uint32_t kConsumed = kFlag + 1;
        // 16-bit offset of the oldest valid history byte (History when the
        // history is empty): no match may reach before it.
        static constexpr uint32_t kHistoryStart = kConsumed + 2;
        static constexpr uint32_t kEnd = kHistoryStart + 2;
        // Bit positions of the first coded bit and of the end of the coded data.
        static constexpr uint32_t kBitStart = (UnInput + 2) * 8;
        static constexpr uint32_t kBitEnd = (UnInput + 2 + Block) * 8;
    };

    // Save area: history, then 16-bit counts, links and child links.
    static constexpr uint32_t kSaveCounts = History;
    static constexpr uint32_t kSaveLinks = kSaveCounts + kNodes * 2;
    static constexpr uint32_t kSaveChild = kSaveLinks + kLinks * 2;
    static constexpr uint32_t kSaveCompFlag = kSaveChild + (kNodes + 1) * 2;  // + history start
    static constexpr uint32_t kSaveUnCompFlag = kSaveChild + kNodes * 2;
    // The decompressor's history start, in the unused bytes behind its flag.
    static constexpr uint32_t kSaveUnCompHistoryStart = kSaveUnCompFlag + 1;

    static_assert(Comp::kOutput == History + Block + 2, "reserved bytes after the input");
    static_assert(Comp::kCoded + Block <= Comp::kChain, "coded data ends before the links");
    static_assert(Comp::kCoder + 19 <= CompWork, "compressor state fits its area");
    static_assert(UnInput == History + Block + 16, "slack after the output");
    static_assert(UnComp::kEnd <= UnWork, "decompressor state fits its area");
    static_assert(kSaveCompFlag < Save, "snapshot fits the save area");
    static_assert(kSaveUnCompHistoryStart + 2 <= Save, "decompressor snapshot fits too");
};

using Geometry1x3 = Geometry<1024, 3072, 4098, 4112, 26340, 10928, 6504>;
using Geometry2x3 = Geometry<2048, 3072, 5122, 5136, 29412, 12976, 6504>;
using Geometry8x7 = Geometry<8704, 7530, 16236, 16250, 63264, 30748, 10964>;

}  // namespace zcomp

#endif  // ZORV_KERNEL_COMPRESS_COMP_GEOMETRY_H
