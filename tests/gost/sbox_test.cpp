// S-box forms, their conversions, the param-Z tables and the system's own
// S-boxes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gost/uzmake.h"
#include "gost_test_util.h"

namespace {

using gost_test::Bytes;
using gost_test::kPublishedSboxes;
using gost_test::PublishedSboxNamed;
using gost_test::Unpacked;

using Table = std::vector<uint32_t>;

Table Expand(const uint8_t* sbox128) {
    Table t(GOST_ROUND_TABLE_WORDS);
    MAKEUZ4K(t.data(), sbox128);
    return t;
}

Table ExpandPacked(const uint8_t* packed64) {
    Table t(GOST_ROUND_TABLE_WORDS);
    PrepareUz(t.data(), packed64);
    return t;
}

Bytes Pack(const uint8_t* sbox128) {
    Bytes p(GOST_SBOX_PACKED_SIZE);
    MAKECOMPRUZ(p.data(), sbox128);
    return p;
}

Bytes AsBytes(const uint8_t* p, size_t n) {
    return Bytes(p, p + n);
}

struct SystemSbox {
    const char* name;
    const uint8_t* values;
};
const SystemSbox kSystemSboxes[] = {
    {"domuz_v", domuz_v},         {"compdomuz_v", compdomuz_v},
    {"f2009uz_v", f2009uz_v},     {"compf2005uz_v", compf2005uz_v},
    {"compolduz_v", compolduz_v},
};

// The generator of the system's own S-boxes: SplitMix64 seeded with the 64-bit
// FNV-1a hash of the table's name, one Fisher-Yates shuffle of 0..15 per row.
Bytes GenerateOwnSbox(const std::string& name) {
    uint64_t state = 0xcbf29ce484222325;
    for (unsigned char c : name)
        state = (state ^ c) * 0x100000001b3;
    auto next = [&state] {
        uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    };
    Bytes out;
    for (int row = 0; row < 8; ++row) {
        std::array<uint8_t, 16> p;
        for (int i = 0; i < 16; ++i)
            p[i] = static_cast<uint8_t>(i);
        for (int i = 15; i > 0; --i)
            std::swap(p[i], p[next() % (i + 1)]);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(Sbox, OwnTablesComeFromTheDocumentedGenerator) {
    EXPECT_EQ(AsBytes(f2009uz_v, 128), GenerateOwnSbox("f2009uz_v"));
    EXPECT_EQ(AsBytes(compf2005uz_v, 128), GenerateOwnSbox("compf2005uz_v"));
    EXPECT_EQ(AsBytes(compolduz_v, 128), GenerateOwnSbox("compolduz_v"));
}

TEST(Sbox, EveryRowOfEverySystemTableIsAPermutation) {
    for (const auto& s : kSystemSboxes) {
        for (int row = 0; row < 8; ++row) {
            unsigned seen = 0;
            for (int j = 0; j < 16; ++j) {
                ASSERT_LT(s.values[16 * row + j], 16) << s.name;
                seen |= 1u << s.values[16 * row + j];
            }
            EXPECT_EQ(seen, 0xFFFFu) << s.name << " row " << row;
        }
        EXPECT_EQ(TestAssembledUz(Pack(s.values).data()), 0) << s.name;
    }
    EXPECT_EQ(TestAssembledUz(magmauz_cmpr), 0);
}

TEST(Sbox, OwnTablesDifferFromEachOtherAndFromThePublishedSets) {
    const Bytes own[] = {AsBytes(f2009uz_v, 128), AsBytes(compf2005uz_v, 128),
                         AsBytes(compolduz_v, 128)};
    EXPECT_NE(own[0], own[1]);
    EXPECT_NE(own[0], own[2]);
    EXPECT_NE(own[1], own[2]);
    for (const Bytes& table : own) {
        for (const auto& published : kPublishedSboxes) {
            const Bytes p = Unpacked(published);
            EXPECT_NE(table, p) << published.name;
            // Not even one row in common with a published set.
            for (int row = 0; row < 8; ++row) {
                for (int prow = 0; prow < 8; ++prow) {
                    EXPECT_NE(0, std::memcmp(&table[16 * row], &p[16 * prow], 16))
                        << published.name;
                }
            }
        }
    }
}

TEST(Sbox, CarriedPublishedTablesHoldThePublishedValues) {
    const Bytes test_set = Unpacked(PublishedSboxNamed("GostR3411-94-TestParamSet"));
    EXPECT_EQ(AsBytes(domuz_v, 128), test_set);
    EXPECT_EQ(AsBytes(compdomuz_v, 128), test_set);
    EXPECT_EQ(AsBytes(magmauz_cmpr, 64),
              Pack(Unpacked(PublishedSboxNamed("id-tc26-gost-28147-param-Z")).data()));
}

TEST(Sbox, ExpansionOfUnpackedAndPackedFormsAgree) {
    for (const auto& s : kSystemSboxes) {
        EXPECT_EQ(Expand(s.values), ExpandPacked(Pack(s.values).data())) << s.name;
    }
    for (const auto& s : kPublishedSboxes) {
        const Bytes u = Unpacked(s);
        EXPECT_EQ(Expand(u.data()), ExpandPacked(Pack(u.data()).data())) << s.name;
        Table second_name(GOST_ROUND_TABLE_WORDS);
        PrepareUZ(second_name.data(), Pack(u.data()).data());
        EXPECT_EQ(second_name, Expand(u.data())) << s.name;
    }
}

TEST(Sbox, ParamZRoundTablesAreTheExpansionOfThePackedSbox) {
    const Table expanded = ExpandPacked(magmauz_cmpr);
    EXPECT_EQ(expanded, Table(MAGMA_sbox_4k, MAGMA_sbox_4k + GOST_ROUND_TABLE_WORDS));
    const uint32_t* uz = magma_get_UZ();
    EXPECT_EQ(uz, magmauz);
    EXPECT_EQ(magma_UZ_inited, 1u);
    EXPECT_EQ(expanded, Table(uz, uz + GOST_ROUND_TABLE_WORDS));
}

// Each sub-table entry k, x is ROL32(S_k(x) << 8k, 11): check the positions
// of the substituted nibbles for one entry of each sub-table.
TEST(Sbox, RoundTableEntriesPlaceTheSubstitutedByte) {
    const Bytes& z = Unpacked(PublishedSboxNamed("id-tc26-gost-28147-param-Z"));
    const Table t = Expand(z.data());
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned x = 0xA5;
        const uint32_t s =
            static_cast<uint32_t>(z[32 * k + (x >> 4)] << 4 | z[32 * k + 16 + (x & 15)]);
        const uint32_t shifted = s << (8 * k);
        EXPECT_EQ(t[256 * k + x], shifted << 11 | shifted >> 21) << k;
    }
}

TEST(Sbox, UnpackedExpansionDoesNotMaskButPackedDoes) {
    Bytes bad(GOST_SBOX_UNPACKED_SIZE, 0);
    bad[0] = 0x1F;  // row 0 (high nibble of byte 0), input value 0
    const Table t = Expand(bad.data());
    EXPECT_EQ(t[0], uint32_t{0x1F0} << 11);
    Bytes packed(GOST_SBOX_PACKED_SIZE, 0);
    packed[0] = 0xFF;
    EXPECT_EQ(ExpandPacked(packed.data())[0], uint32_t{0xFF} << 11);
}

TEST(Sbox, ValidationFindsARepeatedValue) {
    struct Case {
        size_t byte;
        uint8_t mask;  // which nibble to change
    };
    for (const Case c : {Case{0, 0x0F}, Case{0, 0xF0}, Case{37, 0x0F}, Case{63, 0xF0}}) {
        Bytes packed(magmauz_cmpr, magmauz_cmpr + 64);
        // Copy the nibble of the next row of the same column: the value repeats.
        const size_t other = (c.byte + 4) % 64;
        packed[c.byte] =
            static_cast<uint8_t>((packed[c.byte] & ~c.mask) | (packed[other] & c.mask));
        EXPECT_EQ(TestAssembledUz(packed.data()), 1) << c.byte;
        EXPECT_EQ(OswTestAssembledUz(packed.data()), 1) << c.byte;
    }
}

TEST(Sbox, TablesOfUsersStartPointingAtTheirStorage) {
    EXPECT_EQ(bukuz, domuz);
    EXPECT_EQ(randomizeruz, f2009uz);
}

// Concurrent first users all see the complete table (when this test is the
// first use of the table in its process, as under ctest).
TEST(Sbox, ConcurrentFirstUseSeesACompleteTable) {
    const Table expected(MAGMA_sbox_4k, MAGMA_sbox_4k + GOST_ROUND_TABLE_WORDS);
    std::atomic<bool> go{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            const uint32_t* t = magma_get_UZ();
            if (Table(t, t + GOST_ROUND_TABLE_WORDS) != expected)
                ++mismatches;
        });
    }
    go = true;
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
