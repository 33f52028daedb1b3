// The packet buffer pool: size classes, splitting, coalescing, exhaustion,
// and random sequences checked against a shadow map of the handed-out
// memory.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "cli_vmem.h"
#include "kernel_test.h"

namespace ktest {
namespace {

class PoolTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(MVCreatePool(), 0);
    }
    void TearDown() override {
        MVDestroyPool();
        KernelTest::TearDown();
    }

    static MVBlock* HeaderOf(void* p) { return static_cast<MVBlock*>(p) - 1; }

    // Walks the whole pool and checks every invariant the allocator relies
    // on; returns the sizes of the free blocks in memory order.
    static std::vector<uint32_t> CheckPool() {
        std::vector<uint32_t> free_sizes;
        const VMemInfo* pool = vmeminfo;
        size_t free_blocks = 0;
        const MVBlock* prev = nullptr;
        const uint8_t* at = pool->start;
        while (at < pool->end) {
            auto* b = reinterpret_cast<const MVBlock*>(at);
            EXPECT_EQ(b->prevmem, prev);
            EXPECT_GE(b->size, VMEM_HEADER);
            EXPECT_EQ(b->size % 8, 0u);
            EXPECT_LE(at + b->size, pool->end);
            if (b->free) {
                EXPECT_FALSE(prev && prev->free) << "two free neighbours left uncoalesced";
                EXPECT_EQ(b->slack, 0);
                EXPECT_EQ(*b->link, b) << "free block not reachable through its link";
                free_sizes.push_back(b->size);
                ++free_blocks;
            } else {
                EXPECT_LT(b->slack, VMEM_MIN_SPLIT);
            }
            at += b->size;
            EXPECT_EQ(b->nextmem, at < pool->end ? reinterpret_cast<const MVBlock*>(at) : nullptr);
            if (b->size == 0) {
                break;
            }
            prev = b;
        }
        EXPECT_EQ(at, pool->end);
        size_t listed = 0;
        for (uint32_t c = 0; c < VMEM_CLASSES; ++c) {
            for (const MVBlock* b = pool->lists[c]; b; b = b->nextfree) {
                EXPECT_EQ(b->free, 1);
                EXPECT_EQ(MVBlockClass(b->size), c) << "block of " << b->size << " in class " << c;
                ++listed;
            }
        }
        EXPECT_EQ(listed, free_blocks);
        return free_sizes;
    }
};

TEST_F(PoolTest, StartsAsOneFreeBlockOfTheWholeArea) {
    EXPECT_EQ(vmeminfo->end - vmeminfo->start, static_cast<ptrdiff_t>(VMEM_POOL_BYTES));
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{VMEM_POOL_BYTES});
    EXPECT_NE(vmeminfo->lists[0], nullptr);
}

TEST_F(PoolTest, InitAlignsStartAndSizeInward) {
    alignas(8) static uint8_t area[4096 + 16];
    VMemInfo* pool = vmeminfo;
    // Start 3 bytes into an 8-aligned area: 5 bytes are skipped, and the
    // rest is cut down to a multiple of 8.
    EXPECT_EQ(MVInit(area + 3, 1000), static_cast<int32_t>(MVBlockClass(992)));
    EXPECT_EQ(pool->start, area + 8);
    EXPECT_EQ(pool->end, area + 8 + 992);
    EXPECT_EQ(pool->freebytes, 992u);
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{992});
    EXPECT_EQ(MVInit(nullptr, 1000), -1);
    EXPECT_EQ(MVInit(area, 32), -1);  // no room for one block
}

struct ClassCase {
    uint64_t size;
    uint32_t block_class;    // list of a free block of this size
    uint32_t request_class;  // first list searched for a request of this size
};

class PoolClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(PoolClassTest, SizeClasses) {
    EXPECT_EQ(MVBlockClass(GetParam().size), GetParam().block_class);
    EXPECT_EQ(MVRequestClass(GetParam().size), GetParam().request_class);
}

// Both ends of every class, for free blocks and for requests.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, PoolClassTest,
    ::testing::Values(ClassCase{40, 15, 15}, ClassCase{55, 15, 15}, ClassCase{56, 15, 14},
                      ClassCase{71, 15, 14}, ClassCase{72, 15, 13}, ClassCase{73, 14, 13},
                      ClassCase{103, 14, 13}, ClassCase{104, 14, 12}, ClassCase{105, 13, 12},
                      ClassCase{167, 13, 12}, ClassCase{168, 13, 11}, ClassCase{169, 12, 11},
                      ClassCase{296, 12, 10}, ClassCase{297, 11, 10}, ClassCase{551, 11, 10},
                      ClassCase{552, 11, 9}, ClassCase{553, 10, 9}, ClassCase{808, 10, 8},
                      ClassCase{809, 9, 8}, ClassCase{1064, 9, 7}, ClassCase{1065, 8, 7},
                      ClassCase{1576, 8, 6}, ClassCase{1577, 7, 6}, ClassCase{2088, 7, 5},
                      ClassCase{2089, 6, 5}, ClassCase{4136, 6, 4}, ClassCase{4137, 5, 4},
                      ClassCase{8232, 5, 3}, ClassCase{8233, 4, 3}, ClassCase{16424, 4, 2},
                      ClassCase{16425, 3, 2}, ClassCase{32808, 3, 1}, ClassCase{32809, 2, 1},
                      ClassCase{65576, 2, 0}, ClassCase{65577, 1, 0}, ClassCase{131112, 1, 0},
                      ClassCase{131113, 0, 0}, ClassCase{786432, 0, 0}),
    [](const auto& info) { return "Size" + std::to_string(info.param.size); });

struct AllocCase {
    uint32_t n;
    uint32_t block_size;  // header included, rounded to 8
};

class PoolAllocSizeTest : public PoolTest, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(PoolAllocSizeTest, RequestSizeIsHeaderPlusRoundedPayload) {
    void* p = MVAlloc(GetParam().n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(HeaderOf(p)->size, GetParam().block_size);
    EXPECT_EQ(HeaderOf(p)->slack, 0);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES - GetParam().block_size);
    CheckPool();
    MVFree(p);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{VMEM_POOL_BYTES});
}

INSTANTIATE_TEST_SUITE_P(Sizes, PoolAllocSizeTest,
                         ::testing::Values(AllocCase{0, 40}, AllocCase{1, 48}, AllocCase{8, 48},
                                           AllocCase{9, 56}, AllocCase{1514, 1560},
                                           AllocCase{65535, 65576}, AllocCase{131072, 131112}),
                         [](const auto& info) { return "N" + std::to_string(info.param.n); });

TEST_F(PoolTest, LargestRequestFitsAndOneByteMoreDoesNot) {
    EXPECT_EQ(MVAlloc(131073), nullptr);  // 131120 bytes with the header
    EXPECT_EQ(MVAlloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

TEST_F(PoolTest, RemainderOf48BytesStaysWithTheBlockAndOf56IsSplitOff) {
    // A free 200-byte block between two used ones, alone in class 12.
    void* a = MVAlloc(160);
    void* guard = MVAlloc(0);
    ASSERT_EQ(HeaderOf(a)->size, 200u);
    MVFree(a);

    void* p = MVAlloc(112);  // a = 152: 48 bytes over
    ASSERT_EQ(p, a);
    EXPECT_EQ(HeaderOf(p)->size, 200u);
    EXPECT_EQ(HeaderOf(p)->slack, 48);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES - 200 - 40 + 48);
    MVFree(p);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES - 40);

    void* q = MVAlloc(104);  // a = 144: 56 bytes over
    ASSERT_EQ(q, a);
    EXPECT_EQ(HeaderOf(q)->size, 144u);
    EXPECT_EQ(HeaderOf(q)->slack, 0);
    EXPECT_EQ(HeaderOf(q)->nextmem->size, 56u);
    EXPECT_EQ(HeaderOf(q)->nextmem->free, 1);
    CheckPool();
    MVFree(q);
    MVFree(guard);
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{VMEM_POOL_BYTES});
}

TEST_F(PoolTest, FreeingTheMiddleBlockCoalescesBothNeighbours) {
    void* a = MVAlloc(100);
    void* b = MVAlloc(300);
    void* c = MVAlloc(500);
    void* guard = MVAlloc(0);
    const uint32_t sum = HeaderOf(a)->size + HeaderOf(b)->size + HeaderOf(c)->size;
    MVFree(a);
    MVFree(c);
    EXPECT_EQ(CheckPool().size(), 3u);  // a, c, the rest
    MVFree(b);
    const std::vector<uint32_t> free_sizes = CheckPool();
    ASSERT_EQ(free_sizes.size(), 2u);
    EXPECT_EQ(free_sizes[0], sum);
    EXPECT_EQ(HeaderOf(a)->size, sum);
    MVFree(guard);
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{VMEM_POOL_BYTES});
}

// A freed 40-byte block sits alone in the smallest class, where a 48-byte
// request looks first: it must not be handed out for it.
TEST_F(PoolTest, SmallestClassNeverServesABlockTooSmallForTheRequest) {
    void* a = MVAlloc(0);
    void* b = MVAlloc(0);
    void* c = MVAlloc(0);
    MVFree(b);  // 40 bytes between two used blocks
    ASSERT_EQ(vmeminfo->lists[15], HeaderOf(b));

    void* p = MVAlloc(8);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, b);
    EXPECT_GE(HeaderOf(p)->size, 48u);
    std::memset(p, 0x5A, 8);
    CheckPool();
    EXPECT_EQ(HeaderOf(c)->free, 0);
    EXPECT_EQ(HeaderOf(c)->size, 40u);

    // A 40-byte request still takes it.
    EXPECT_EQ(MVAlloc(0), b);
    for (void* q : {a, b, c, p}) {
        MVFree(q);
    }
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{VMEM_POOL_BYTES});
}

TEST_F(PoolTest, ExhaustionFailsCleanlyAndEverythingComesBack) {
    std::vector<void*> blocks;
    while (void* p = MVAlloc(65536)) {
        blocks.push_back(p);
    }
    // Requests of 65576 bytes and more are served from class 0 only, whose
    // blocks hold at least 131113 bytes: after ten of them the remaining
    // 130672 bytes sit in class 1 and cannot take another.
    EXPECT_EQ(blocks.size(), 10u);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES - 10 * 65576u);
    while (void* p = MVAlloc(1514)) {
        blocks.push_back(p);
    }
    while (void* p = MVAlloc(0)) {
        blocks.push_back(p);
    }
    EXPECT_LT(PoolFree(), 40u);
    EXPECT_EQ(MVAlloc(0), nullptr);
    CheckPool();
    // Free in an order that exercises both coalescing directions.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        MVFree(blocks[i]);
    }
    for (size_t i = 1; i < blocks.size(); i += 2) {
        MVFree(blocks[i]);
    }
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{VMEM_POOL_BYTES});
}

TEST_F(PoolTest, FreeIgnoresWhatIsNotTheStartOfAUsedBlock) {
    alignas(8) static uint8_t outside[64];
    void* a = MVAlloc(256);
    void* b = MVAlloc(256);
    const uint64_t before = PoolFree();
    // 8-aligned pointers into the data of a used block, one of them with a
    // fake "used" header in front of it.
    std::memset(a, 0, 256);
    MVFree(static_cast<uint8_t*>(a) + 48);
    MVFree(static_cast<uint8_t*>(a) + 1);  // not 8-aligned
    MVFree(outside + 40);
    MVFree(nullptr);
    MVFree(vmeminfo->start);  // a header, not what MVAlloc returned
    MVFree(vmeminfo->end);    // one past the pool
    EXPECT_EQ(PoolFree(), before);
    MVFree(a);
    MVFree(a);  // twice
    EXPECT_EQ(PoolFree(), before + HeaderOf(b)->size);
    MVFree(b);  // b's own header is fine; a's stale header is now inside a free block
    MVFree(a);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{VMEM_POOL_BYTES});
}

TEST_F(PoolTest, NothingWithoutAPool) {
    MVDestroyPool();
    EXPECT_EQ(MVAlloc(16), nullptr);
    int x = 0;
    MVFree(&x);
    ASSERT_EQ(MVCreatePool(), 0);
}

TEST_F(PoolTest, CreateFailsWithoutMemory) {
    MVDestroyPool();
    kglue::FailNextAllocations(1);
    EXPECT_EQ(MVCreatePool(), 1);
    EXPECT_EQ(vmeminfo, nullptr);
    ASSERT_EQ(MVCreatePool(), 0);
}

// Random allocation and release sequences; every live block is filled with
// its own pattern and checked when it is freed, and the handed-out ranges
// are kept in a shadow map that must never see an overlap.
class PoolRandomTest : public PoolTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PoolRandomTest, NoOverlapNoCorruptionFullRecovery) {
    std::mt19937 rng(GetParam());
    struct Live {
        uint32_t n;
        uint8_t pattern;
    };
    std::map<uintptr_t, Live> shadow;  // start -> block
    auto size_of = [&]() -> uint32_t {
        switch (rng() % 8) {
            case 0:
                return rng() % 16;
            case 1:
            case 2:
            case 3:
                return rng() % 256;
            case 4:
            case 5:
                return 1400 + rng() % 200;
            case 6:
                return rng() % 16384;
            default:
                return rng() % 131073;
        }
    };
    auto release = [&](std::map<uintptr_t, Live>::iterator it) {
        auto* p = reinterpret_cast<uint8_t*>(it->first);
        for (uint32_t i = 0; i < it->second.n; ++i) {
            ASSERT_EQ(p[i], it->second.pattern) << "block at " << it->first << " overwritten";
        }
        MVFree(p);
        shadow.erase(it);
    };

    for (int step = 0; step < 20000; ++step) {
        if (shadow.empty() || rng() % 100 < 55) {
            const uint32_t n = size_of();
            const uint64_t free_before = PoolFree();
            auto* p = static_cast<uint8_t*>(MVAlloc(n));
            if (!p) {
                continue;  // exhausted or fragmented: fine, as long as nothing changed
            }
            const uintptr_t start = reinterpret_cast<uintptr_t>(p);
            ASSERT_EQ(start % 8, 0u);
            ASSERT_GE(p, vmeminfo->start + VMEM_HEADER);
            ASSERT_LE(p + n, vmeminfo->end);
            ASSERT_GE(free_before - PoolFree(), n + VMEM_HEADER);
            auto next = shadow.lower_bound(start);
            if (next != shadow.end()) {
                ASSERT_LE(start + n + VMEM_HEADER, next->first) << "overlaps the next block";
            }
            if (next != shadow.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.n, start - VMEM_HEADER)
                    << "overlaps the previous block";
            }
            const auto pattern = static_cast<uint8_t>(rng());
            std::memset(p, pattern, n);
            shadow[start] = {n, pattern};
        } else {
            auto it = shadow.begin();
            std::advance(it, rng() % shadow.size());
            release(it);
        }
        if (step % 1000 == 0) {
            CheckPool();
        }
    }
    CheckPool();
    while (!shadow.empty()) {
        release(shadow.begin());
    }
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    EXPECT_EQ(CheckPool(), std::vector<uint32_t>{VMEM_POOL_BYTES});
}

INSTANTIATE_TEST_SUITE_P(Seeds, PoolRandomTest, ::testing::Values(1u, 2u, 3u, 20260314u));

}  // namespace
}  // namespace ktest
