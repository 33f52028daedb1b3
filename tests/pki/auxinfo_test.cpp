// The certificate aux-info stream: item order and lengths read back with
// Python's struct, capacity cuts, and the null, zero and no-base cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "auxinfo_reader.h"
#include "certauxinfo.h"
#include "certificate_module.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

// Fills certificate records by hand, runs buildCertAUXInfo on them through Build, and reads the
// stream back either with a Python script or with ReadAuxInfo. Build checks the guard bytes and
// the cursor on its calls, so the tests only compare items and sizes. Fill writes n consecutive
// values from the seed, which makes a swapped or shifted field visible; it does not check n
// against the size of the array.
void Fill(uint8_t* buffer, uint32_t& length, uint32_t n, uint8_t seed) {
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = static_cast<uint8_t>(seed + i);
    length = n;
}

// 20-byte serial, a 20-byte authority key id without issuer, 100-byte issuer.
CERTIFICATE Example() {
    // The tests count on the fields not filled here being empty: an authority issuer name would
    // put item 4 in the place of item 5.
    CERTIFICATE c;
    Fill(c.serial, c.serialLen, 20, 0x10);
    Fill(c.authKeyId, c.authKeyIdLen, 20, 0x50);
    Fill(c.issuerDer, c.issuerDerLen, 100, 0x80);
    return c;
}

// Gives back just the bytes the builder reports as written, and none for a zero or negative
// result, which the caller can get through the pointer.
std::vector<uint8_t> Build(CERTIFICATE& c, uint32_t capacity, int* result = nullptr) {
    std::vector<uint8_t> buffer(capacity + 16, 0xEE);
    // The cursor starts null, so the difference checked below is right only if the builder sets it
    // from the base.
    TCertAUXInfoStream_t stream = {capacity, nullptr, buffer.data()};
    const int n = buildCertAUXInfo(&c, &stream);
    if (result)
        *result = n;
    // Nothing past the capacity is touched.
    for (size_t i = capacity; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << i;
    EXPECT_EQ(stream.cursor - stream.base, n > 0 ? n : 0);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
}

// The callers index each item of the answer as tag, length and value in hex.
nlohmann::json ReadWithPython(const std::vector<uint8_t>& bytes) {
    zorv_test::TempDir dir;
    zorv_test::write_file(dir.file("aux"), std::string(bytes.begin(), bytes.end()));
    return pki_test::PythonJson("read_auxinfo.py", pki_test::Quote(dir.file("aux")));
}

// An item's length counts its own 3 header bytes, so the total is 4 + 23 + 23 + 103 = 153. The
// first item reads as tag 01, length 0400 in little-endian order, and value 02.
TEST(AuxInfo, ExampleGivesItems1_6_5_3In153Bytes) {
    CERTIFICATE c = Example();
    int n = 0;
    const std::vector<uint8_t> bytes = Build(c, 1024, &n);
    ASSERT_EQ(n, 153);
    EXPECT_EQ(pki_test::Hex(bytes.data(), 4), "01040002");
    const nlohmann::json items = ReadWithPython(bytes);
    ASSERT_EQ(items.size(), 4u);
    const int tags[] = {1, 6, 5, 3};
    const int lengths[] = {4, 23, 23, 103};
    const std::string values[] = {"02", pki_test::Hex(c.serial, 20), pki_test::Hex(c.authKeyId, 20),
                                  pki_test::Hex(c.issuerDer, 100)};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i][0].get<int>(), tags[i]) << i;
        EXPECT_EQ(items[i][1].get<int>(), lengths[i]) << i;
        EXPECT_EQ(items[i][2].get<std::string>(), values[i]) << i;
    }
}

TEST(AuxInfo, AuthorityIssuerWinsOverKeyId) {
    CERTIFICATE c = Example();
    // With 256 bytes the item length is 259, which needs both bytes of the length field.
    Fill(c.authIssuerDer, c.authIssuerDerLen, 256, 0x01);
    const nlohmann::json items = ReadWithPython(Build(c, 1024));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2][0].get<int>(), 4);
    EXPECT_EQ(items[2][1].get<int>(), 259);
    EXPECT_EQ(items[3][0].get<int>(), 3);

    // When the issuer name does not fit, the key id is not tried either.
    std::vector<zorv_test::AuxItem> read;
    // The name item needs 259 bytes and finds 258, so it is left out, while the 103-byte issuer
    // item still fits and comes third.
    const std::vector<uint8_t> cut = Build(c, 4 + 23 + 258);
    ASSERT_TRUE(zorv_test::ReadAuxInfo(cut.data(), cut.size(), read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].tag, 3);
}

// An item is written whole or not at all: 26 is one short of 4 + 23, and 152 is one short of 50 +
// 103. At 30 a bare header would fit after the second item, but none is written.
TEST(AuxInfo, CapacityCuts) {
    struct Case {
        uint32_t capacity;
        int bytes;
        std::vector<uint8_t> tags;
    };
    const std::vector<Case> cases = {
        {3, 0, {}},
        {4, 4, {1}},
        {26, 4, {1}},
        {27, 27, {1, 6}},
        {30, 27, {1, 6}},
        {50, 50, {1, 6, 5}},
        {152, 50, {1, 6, 5}},
        {153, 153, {1, 6, 5, 3}},
    };
    for (const Case& k : cases) {
        CERTIFICATE c = Example();
        int n = -9;
        const std::vector<uint8_t> bytes = Build(c, k.capacity, &n);
        EXPECT_EQ(n, k.bytes) << k.capacity;
        std::vector<zorv_test::AuxItem> items;
        ASSERT_TRUE(zorv_test::ReadAuxInfo(bytes.data(), bytes.size(), items)) << k.capacity;
        std::vector<uint8_t> tags;
        for (const auto& item : items)
            tags.push_back(item.tag);
        EXPECT_EQ(tags, k.tags) << k.capacity;
    }
}

TEST(AuxInfo, NullZeroAndNoBase) {
    CERTIFICATE c = Example();
    uint8_t buffer[64];
    TCertAUXInfoStream_t stream = {sizeof buffer, nullptr, buffer};
    EXPECT_EQ(buildCertAUXInfo(nullptr, &stream), -1);
    EXPECT_EQ(buildCertAUXInfo(&c, nullptr), -1);
    stream.capacity = 0;
    EXPECT_EQ(buildCertAUXInfo(&c, &stream), -2);
    // The cursor points at the buffer beforehand, so finding it null shows that the builder resets
    // it from the missing base.
    TCertAUXInfoStream_t nobase = {1024, buffer, nullptr};
    EXPECT_EQ(buildCertAUXInfo(&c, &nobase), 0);
    EXPECT_EQ(nobase.cursor, nullptr);

    // An empty record gives the version item alone.
    CERTIFICATE empty;
    TCertAUXInfoStream_t s = {sizeof buffer, nullptr, buffer};
    EXPECT_EQ(buildCertAUXInfo(&empty, &s), 4);
}

}  // namespace
