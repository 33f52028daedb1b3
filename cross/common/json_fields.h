// Lenient reading of record fields from JSON objects, shared by the readers
// of the profile store files: a missing key leaves the field as it is, a key
// of the wrong JSON type throws the JSON library's type error.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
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

// An array whose elements convert to T (texts, or records with a from_json).
template <class T>
void take_list(const nlohmann::json& object, const char* key, std::vector<T>& field) {
    if (auto it = object.find(key); it != object.end())
        field = as_array(*it).get<std::vector<T>>();
}

// A gateway address object ("fa_ipaddr", "fa_url", "type") of either store
// format; Address has the members type, fa_ipaddr and fa_url.
template <class Address>
nlohmann::json address_json(const Address& address) {
    return nlohmann::json{
        {"fa_ipaddr", address.fa_ipaddr}, {"fa_url", address.fa_url}, {"type", address.type}};
}

// Missing keys leave type 0, address 0 and no name.
template <class Address>
Address read_address(const nlohmann::json& object) {
    as_object(object);
    Address address;
    take_number(object, "fa_ipaddr", address.fa_ipaddr);
    take_text(object, "fa_url", address.fa_url);
    take_number(object, "type", address.type);
    return address;
}

}  // namespace json_fields
