// Every field of every service record's table, written and read back: the
// value comes back, the bytes of a second write are those of the first, the
// writer puts each field where its row says and no two rows share bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utils/utl_ipc_af_fields.h"

using namespace Zorv::IPC;
using namespace Zorv::IPC::fields;

namespace service_field_tables {

// make_unique value-initialises the record, and the checks rely on it starting as zeros: a
// non-zero byte found later came from a writer, and two records can be compared whole.
std::unique_ptr<ServicePipeMessage_t> fresh_record() {
    return std::make_unique<ServicePipeMessage_t>();
}

const unsigned char* bytes_of(const ServicePipeMessage_t& msg) {
    return reinterpret_cast<const unsigned char*>(&msg);
}

// Gives each seed its own run of bytes, so two fields swapped by a table would not compare equal:
// pattern(3, 1) is 32, 33, 34 and pattern(3, 2) is 63, 64, 65.
std::string pattern(size_t length, size_t seed) {
    std::string bytes(length, '\0');
    for (size_t k = 0; k < length; ++k)
        bytes[k] = char(1 + (seed * 31 + k) % 250);  // never NUL
    return bytes;
}

// A value of its own, not 0 and not a default, for row i.
template <class R, class Row>
void fill(R& record, const Row& row, size_t i) {
    // The kind of a row is told by the members it has. A row with neither width, lengthOffset nor
    // member falls through and is left alone, as it has no field in the record to fill.
    if constexpr (requires { row.width; }) {  // Text, Bytes
        const bool text = std::is_same_v<Row, Text<R>>;
        // A text gives up one byte of its width to the closing NUL: of width 64 it gets 63 bytes,
        // where a bytes field gets the full 64.
        record.*row.member = pattern(text ? row.width - 1 : row.width, i);  // the longest that fits
    } else if constexpr (requires { row.lengthOffset; }) {  // Blob
        // The length depends on the row, so blobs whose lengths were mixed up would come back cut
        // in the wrong places: row 3 gets 43 bytes unless its bound is smaller.
        record.*row.member = pattern(std::min<size_t>(row.bound, 40 + i), i);
    } else if constexpr (requires { row.member; }) {
        using M = std::remove_reference_t<decltype(record.*row.member)>;
        if constexpr (std::is_array_v<M>) {
            // Neighbouring elements differ by 1 and neighbouring rows by 16: row 2 starts
            // 0x01020320, 0x01020321.
            for (size_t k = 0; k < std::extent_v<M>; ++k)
                (record.*row.member)[k] = uint32_t(0x01020300 + 16 * i + k);
        } else {
            // In row 3 a four-byte field holds 0xA1B2C3D3 and a one-byte field 0xD3; the low byte
            // would first become 0 at row 48.
            record.*row.member = M(0xA1B2C3D0u + i);  // low byte non-zero for uint8
        }
    }
}

template <class R, class Row>
void expect_same(const R& read, const R& written, const Row& row) {
    if constexpr (requires { row.member; }) {
        using M = std::remove_reference_t<decltype(read.*row.member)>;
        // Built-in arrays are compared element by element, because EXPECT_EQ would compare their
        // addresses.
        if constexpr (std::is_array_v<M>)
            EXPECT_TRUE(std::equal(std::begin(read.*row.member), std::end(read.*row.member),
                                   std::begin(written.*row.member))) << row.name;
        else
            EXPECT_EQ(read.*row.member, written.*row.member) << row.name;
    }
}

// The half-open byte range, offset up to but not including offset + width, that a row claims in
// the record.
struct Span {
    const char* name;
    size_t offset;
    size_t width;
    bool zeros = false;  // a stamped 0 is written as zeros
};

// For a blob the range is just its four-byte length word; the content behind it takes no part in
// the overlap check.
template <class R, class Row>
Span span(const Row& row) {
    if constexpr (requires { row.width; })
        return {row.name, row.offset, row.width};
    else if constexpr (requires { row.lengthOffset; })
        return {row.name, row.lengthOffset, 4};
    else if constexpr (requires { row.member; }) {
        using M = std::remove_reference_t<decltype(std::declval<R&>().*row.member)>;
        return {row.name, row.offset, sizeof(M)};
    } else if constexpr (requires { row.value; })  // Stamp, Expect
        return {row.name, row.offset, 4, row.value == 0};
    else
        return {row.name, row.offset, 4};
}

// `adjust` makes fields that share bytes by design agree; `shared` names them.
template <class R, class Table, class Adjust>
void round_trip(const char* what, const Table& table, Adjust adjust,
                std::vector<std::pair<std::string, std::string>> shared = {}) {
    SCOPED_TRACE(what);
    R written{};
    size_t i = 0;
    // The comma fold runs from left to right, so i is the row's place in the table. Rows without a
    // member advance it too.
    std::apply([&](const auto&... row) { (fill(written, row, i++), ...); }, table);
    // Comes after the fill, which would overwrite the agreed values, and before the first write.
    adjust(written);

    auto first = fresh_record();
    // A failed ASSERT leaves round_trip but not the test that called it, so the remaining tables
    // are still tried.
    ASSERT_TRUE(WriteFields(*first, written, table));
    R read{};
    ASSERT_TRUE(ReadFields(*first, read, table));
    std::apply([&](const auto&... row) { (expect_same(read, written, row), ...); }, table);

    auto second = fresh_record();
    // Writes what was read, not what was filled in: a value altered on the way shows up as a
    // differing byte.
    ASSERT_TRUE(WriteFields(*second, read, table));
    EXPECT_EQ(std::memcmp(bytes_of(*first), bytes_of(*second), kMessageSize), 0);

    std::vector<Span> spans;
    std::apply([&](const auto&... row) { (spans.push_back(span<R>(row)), ...); }, table);
    for (const Span& s : spans) {
        ASSERT_LE(s.offset + s.width, kMessageSize) << s.name;
        // The filled values are non-zero and the record began as zeros, so a range with nothing
        // but zeros was never written.
        EXPECT_TRUE(s.zeros || std::any_of(bytes_of(*first) + s.offset, bytes_of(*first) + s.offset + s.width,
                                           [](unsigned char b) { return b != 0; }))
            << s.name << " not written at " << s.offset;
        for (const Span& t : spans) {
            // Skips the row itself and ranges that merely touch: 0 to 4 and 4 to 8 share nothing,
            // 0 to 4 and 3 to 5 share byte 3.
            if (&s == &t || s.offset + s.width <= t.offset || t.offset + t.width <= s.offset)
                continue;
            const auto named = [&](const char* a, const char* b) {
                return std::find(shared.begin(), shared.end(), std::pair<std::string, std::string>(a, b)) != shared.end();
            };
            // The loops meet each overlapping pair twice, once from either side, while `shared`
            // names it once, so both orders are accepted.
            const bool allowed = named(s.name, t.name) || named(t.name, s.name);
            EXPECT_TRUE(allowed) << s.name << " and " << t.name << " share bytes";
        }
    }
}

constexpr auto kAsIs = [](auto&) {};

}  // namespace service_field_tables

using namespace service_field_tables;

TEST(ServiceFieldTables, EveryFieldOfEveryRecordComesBack) {
    round_trip<ConnectRequest>("connect request", kConnectRequest, kAsIs);
    round_trip<ConnectReply>("connect reply", kConnectReply, kAsIs);
    round_trip<FilterRulesImages>("filter rules", kFilterRules, kAsIs);
    // The key is the record's first word.
    round_trip<StatisticsReply>(
        "statistics reply", kStatisticsReply,
        [](StatisticsReply& r) { std::memcpy(&r.key, r.record.data(), sizeof r.key); }, {{"record", "key"}});
    round_trip<ServiceInfo>("service information", kServiceInfo, kAsIs);
    round_trip<RadiusInfo>("second-factor login", kRadiusInfo<std::string>, kAsIs);
    round_trip<PkiData>("key-agreement data", kPkiData, kAsIs);
    round_trip<VerifyRequest>("verify request", kVerifyRequest, kAsIs);
}

TEST(ServiceFieldTables, BlobsPastTheirBoundOrTheAreaAreRefusedBothWays) {
    VerifyRequest over;
    // One byte past the bound, the smallest content that has to be refused.
    over.detachedContent = std::string(kVerifyMaxContent + 1, 'c');
    auto msg = fresh_record();
    EXPECT_FALSE(WriteFields(*msg, over, kVerifyRequest));
    // The refusal comes before the first byte is written, so a caller is not left with a
    // half-filled record.
    EXPECT_TRUE(std::all_of(bytes_of(*msg), bytes_of(*msg) + kMessageSize, [](unsigned char b) { return b == 0; }));

    PkiData big;
    // The certificate takes up the whole area by itself, so the single byte of auxInfo makes the
    // sum one too large.
    big.certificate = std::string(kPkiBlobArea, 'x');
    big.auxInfo = "y";
    EXPECT_FALSE(WriteFields(*msg, big, kPkiData));

    // The writer refuses such a length, so it is put into the record by hand to reach the reader's
    // own check.
    PutU32(*msg, kVerifyDetachedLen, kVerifyMaxContent + 1);
    VerifyRequest untouched;
    // A marker: a reader that cleared or filled the target before checking the lengths would lose
    // it.
    untouched.pushText = "kept";
    EXPECT_FALSE(ReadFields(*msg, untouched, kVerifyRequest));
    EXPECT_EQ(untouched.pushText, "kept");
}
