// Every key of every table of the two profile store formats, written and read
// back: each field comes back, a second write is the first, every key of the
// table is in the file, and each holds a value other than a default record's.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/acConfig_fields.h"
#include "common/profileConfig_fields.h"

using nlohmann::json;
using namespace json_fields;

namespace profile_field_tables {

template <class R, class... Row>
void fill(R& record, const std::tuple<Row...>& table, size_t seed);

// A value of its own for row i; a Repaired row gets 1, which its repair
// keeps when the record has two tunnel groups, as the filled one has.
template <class R, class Row>
void fill_row(R& record, const Row& row, size_t i) {
    auto& field = record.*row.member;
    using M = std::remove_reference_t<decltype(field)>;
    if constexpr (requires { row.table; }) {
        if constexpr (requires { field.push_back(field[0]); }) {  // Objects
            field.clear();
            field.resize(2);
            fill(field[0], row.table, i * 10 + 1);
            fill(field[1], row.table, i * 10 + 2);
        } else {
            fill(field, row.table, i * 10);
        }
    } else if constexpr (requires { row.read; }) {
        field = M(1);
    } else if constexpr (std::is_arithmetic_v<M>) {
        field = M(i + 2);
    } else if constexpr (std::is_same_v<M, std::string>) {
        field = std::string(row.key) + "-" + std::to_string(i);
    } else if constexpr (std::is_array_v<M>) {
        for (size_t k = 0; k < std::extent_v<M>; ++k)
            field[k] = uint32_t(100 * i + k + 1);
    } else {  // a list of texts
        field = {std::string(row.key) + "-a", std::string(row.key) + "-b"};
    }
}

template <class R, class... Row>
void fill(R& record, const std::tuple<Row...>& table, size_t seed) {
    size_t i = seed;
    std::apply([&](const auto&... row) { (fill_row(record, row, ++i), ...); }, table);
}

template <class R, class... Row>
R round_trip(const char* what, const std::tuple<Row...>& table) {
    SCOPED_TRACE(what);
    R written{};
    fill(written, table, 0);
    const json first = write_fields(written, table);
    const R read = read_record<R>(first, table);
    EXPECT_EQ(write_fields(read, table), first);

    const json defaults = write_fields(R{}, table);
    EXPECT_EQ(first.size(), sizeof...(Row));
    const auto check = [&](const char* key) {
        EXPECT_TRUE(first.contains(key)) << key;
        EXPECT_NE(first.value(key, json()), defaults.value(key, json())) << key;
    };
    std::apply([&](const auto&... row) { (check(row.key), ...); }, table);
    return read;
}

// For the records that compare: the read record is the written one.
template <class R, class... Row>
void round_trip_equal(const char* what, const std::tuple<Row...>& table) {
    R filled{};
    fill(filled, table, 0);
    EXPECT_EQ(round_trip<R>(what, table), filled) << what;
}

}  // namespace profile_field_tables

using namespace profile_field_tables;

TEST(ProfileFieldTables, EveryKeyOfTheStoreComesBack) {
    round_trip<QETAAddress>("address", kAddressFields<QETAAddress>);
    const Profile profile = round_trip<Profile>("profile", profile_config_fields::kProfile);
    EXPECT_EQ(profile.usingTunnelGroup, 1);
    EXPECT_EQ(profile.tunnelGroups.size(), 2u);
    round_trip<ProfileConfig>("store", profile_config_fields::kStore);
}

TEST(ProfileFieldTables, EveryKeyOfTheLegacyDocumentComesBack) {
    round_trip_equal<json_QETA_ADDR_t>("address", kAddressFields<json_QETA_ADDR_t>);
    round_trip_equal<json_certificate>("certificate", ac_config_fields::kCertificate);
    round_trip_equal<json_cfgtype>("header", ac_config_fields::kHeader);
    round_trip_equal<json_Profile>("profile", ac_config_fields::kProfile);
    round_trip_equal<AC_Config>("document", ac_config_fields::kDocument);
}

// The header's keys are all required, its arrays at least as long as the
// field; the other records' keys are all optional.
TEST(ProfileFieldTables, OnlyTheLegacyHeaderRequiresItsKeys) {
    json_cfgtype header{};
    fill(header, ac_config_fields::kHeader, 0);
    const json full = write_fields(header, ac_config_fields::kHeader);
    for (const auto& [name, value] : full.items()) {
        SCOPED_TRACE(name);
        json missing = full;
        missing.erase(name);
        EXPECT_THROW(read_record<json_cfgtype>(missing, ac_config_fields::kHeader), json::out_of_range);
    }
    EXPECT_NO_THROW(read_record<json_Profile>(json::object(), ac_config_fields::kProfile));
    EXPECT_NO_THROW(read_record<Profile>(json::object(), profile_config_fields::kProfile));
}
