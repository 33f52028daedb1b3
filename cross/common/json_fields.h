// Reading and writing of record fields as JSON objects, shared by the stored
// files: a missing key leaves the field as it is, a key of the wrong JSON
// type throws the JSON library's type error.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace json_fields {

[[noreturn]] inline void wrong_type(const nlohmann::json& value, const char* expected) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

inline const nlohmann::json& as_object(const nlohmann::json& value) {
    if (!value.is_object())
        wrong_type(value, "object");
    return value;
}

inline const nlohmann::json& as_array(const nlohmann::json& value) {
    if (!value.is_array())
        wrong_type(value, "array");
    return value;
}

// A number converted to the field's width as the JSON library converts it: a
// boolean is 0 or 1, integers keep their low bits. A fraction is cut toward
// zero; one outside every 64-bit integer range is refused with the library's
// out-of-range error rather than handed to an undefined conversion. Anything
// but a number or a boolean throws the library's type error.
template <class T>
T to_number(const nlohmann::json& value) {
    if (!value.is_number_float())
        return value.get<T>();
    const double whole = std::trunc(value.get<double>());
    if (whole >= -0x1p63 && whole < 0x1p63)
        return static_cast<T>(static_cast<int64_t>(whole));
    if (whole >= 0 && whole < 0x1p64)
        return static_cast<T>(static_cast<uint64_t>(whole));
    throw nlohmann::json::out_of_range::create(406, "number " + value.dump() + " does not fit",
                                               &value);
}

template <class T>
void take_number(const nlohmann::json& object, const char* key, T& field) {
    if (auto it = object.find(key); it != object.end())
        field = to_number<T>(*it);
}

inline void take_text(const nlohmann::json& object, const char* key, std::string& field) {
    if (auto it = object.find(key); it != object.end())
        field = it->get<std::string>();
}

// ---- Field tables ------------------------------------------------------------
// A record of a stored file is written and read from one table, a tuple of
// rows in the order of its keys (the file's order):
//   Key       a number (any integer width), a text, a list of texts, or N
//             uint32 as an array of at least N (further elements ignored);
//             optional (missing: the field stays) or required (missing: the
//             library's out-of-range error naming the key)
//   Object    a record of its own table, as an object; optional
//   Objects   a list of records of one table, as an array of objects; optional
//   Repaired  written as a Key; read by a function that sees the whole object
//             and the record as read so far, also when the key is missing
// Each row's member lies in the record; a nested table's rows in its record.

enum class Presence { Optional, Required };

template <class R, class M>
struct Key {
    const char* key;
    M R::*member;
    Presence presence;
};
template <class R, class M, class Table>
struct Object {
    const char* key;
    M R::*member;
    Table table;
};
template <class R, class T, class Table>
struct Objects {
    const char* key;
    std::vector<T> R::*member;
    Table table;
};
template <class R, class M>
struct Repaired {
    const char* key;
    M R::*member;
    void (*read)(const nlohmann::json& object, R& record);
};

template <class R, class M>
constexpr Key<R, M> key(const char* name, M R::*member) {
    return {name, member, Presence::Optional};
}
template <class R, class M>
constexpr Key<R, M> required(const char* name, M R::*member) {
    return {name, member, Presence::Required};
}
template <class R, class M, class Table>
constexpr Object<R, M, Table> object(const char* name, M R::*member, Table table) {
    return {name, member, table};
}
template <class R, class T, class Table>
constexpr Objects<R, T, Table> objects(const char* name, std::vector<T> R::*member, Table table) {
    return {name, member, table};
}
template <class R, class M>
constexpr Repaired<R, M> repaired(const char* name, M R::*member, void (*read)(const nlohmann::json&, R&)) {
    return {name, member, read};
}

template <class R, class... Row>
nlohmann::json write_fields(const R& record, const std::tuple<Row...>& table);
template <class R, class... Row>
void read_fields(const nlohmann::json& object, R& record, const std::tuple<Row...>& table);

namespace detail {

template <class M>
nlohmann::json encode(const M& value) {
    if constexpr (std::is_array_v<M>) {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& element : value)
            values.push_back(element);
        return values;
    } else {
        return nlohmann::json(value);
    }
}

template <class M>
void decode(const nlohmann::json& value, M& field) {
    if constexpr (std::is_arithmetic_v<M>) {
        field = to_number<M>(value);
    } else if constexpr (std::is_same_v<M, std::string>) {
        field = value.get<std::string>();
    } else if constexpr (std::is_array_v<M>) {
        const nlohmann::json& values = as_array(value);
        for (size_t i = 0; i < std::extent_v<M>; ++i)
            field[i] = to_number<std::remove_extent_t<M>>(values.at(i));
    } else {
        field = as_array(value).get<M>();
    }
}

template <class R, class M>
void put(nlohmann::json& object, const Key<R, M>& row, const R& record) {
    object[row.key] = encode(record.*row.member);
}
template <class R, class M>
void put(nlohmann::json& object, const Repaired<R, M>& row, const R& record) {
    object[row.key] = encode(record.*row.member);
}
template <class R, class M, class Table>
void put(nlohmann::json& object, const Object<R, M, Table>& row, const R& record) {
    object[row.key] = write_fields(record.*row.member, row.table);
}
template <class R, class T, class Table>
void put(nlohmann::json& object, const Objects<R, T, Table>& row, const R& record) {
    nlohmann::json values = nlohmann::json::array();
    for (const T& element : record.*row.member)
        values.push_back(write_fields(element, row.table));
    object[row.key] = std::move(values);
}

template <class R, class M>
void get(const nlohmann::json& object, const Key<R, M>& row, R& record) {
    if (row.presence == Presence::Required) {
        decode(object.at(row.key), record.*row.member);
    } else if (auto it = object.find(row.key); it != object.end()) {
        decode(*it, record.*row.member);
    }
}
template <class R, class M>
void get(const nlohmann::json& object, const Repaired<R, M>& row, R& record) {
    row.read(object, record);
}
template <class R, class M, class Table>
void get(const nlohmann::json& object, const Object<R, M, Table>& row, R& record) {
    if (auto it = object.find(row.key); it != object.end())
        read_fields(as_object(*it), record.*row.member, row.table);
}
template <class R, class T, class Table>
void get(const nlohmann::json& object, const Objects<R, T, Table>& row, R& record) {
    auto it = object.find(row.key);
    if (it == object.end())
        return;
    std::vector<T>& list = record.*row.member;
    list.clear();
    list.reserve(as_array(*it).size());
    for (const nlohmann::json& element : *it) {
        T value;
        read_fields(as_object(element), value, row.table);
        list.push_back(std::move(value));
    }
}

}  // namespace detail

// The record's object by its table.
template <class R, class... Row>
nlohmann::json write_fields(const R& record, const std::tuple<Row...>& table) {
    nlohmann::json object = nlohmann::json::object();
    std::apply([&](const auto&... row) { (detail::put(object, row, record), ...); }, table);
    return object;
}

// Reads the rows of `object` (an object) into the record, row by row; throws
// as the rows say, leaving the record part-read.
template <class R, class... Row>
void read_fields(const nlohmann::json& object, R& record, const std::tuple<Row...>& table) {
    std::apply([&](const auto&... row) { (detail::get(object, row, record), ...); }, table);
}

// A record read from `value`, which must be an object, starting from the
// record's defaults.
template <class R, class... Row>
R read_record(const nlohmann::json& value, const std::tuple<Row...>& table) {
    R record;
    read_fields(as_object(value), record, table);
    return record;
}

// A gateway address object of either store format; Address has the members
// type, fa_ipaddr and fa_url. Missing keys leave type 0, address 0, no name.
template <class Address>
inline constexpr auto kAddressFields = std::tuple{
    key("fa_ipaddr", &Address::fa_ipaddr),
    key("fa_url", &Address::fa_url),
    key("type", &Address::type),
};

}  // namespace json_fields
