// JSON conversions generated from a structure's list of fields:
//
//   struct Example { std::string name; std::optional<double> seconds; };
//   SORVANTEL_JSON_FIELDS(Example, name, seconds)
//
// writes {"name": ..., "seconds": ...} in the listed order (for ordered_json:
// the macros of nlohmann 3.11.2 only know nlohmann::json, which sorts keys)
// and reads it back. A field that is absent or null keeps its default (older
// and hand-written files leave fields out). Every value is checked strictly
// before it is converted, where nlohmann's own conversions would truncate
// 2.5 to 2, wrap -5 or take true for 1; a wrong value throws nlohmann's
// type_error, whose message JSON_DIAGNOSTICS prefixes with the value's JSON
// pointer (the results reader turns it into "FILE: results[3].threads is not
// an integer"). An empty std::optional is written as null.
#ifndef SORVANTEL_RUNNER_JSON_FIELDS_H
#define SORVANTEL_RUNNER_JSON_FIELDS_H

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace sorvantel {

using Json = nlohmann::ordered_json;

namespace json_fields {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename Allocator>
struct is_vector<std::vector<T, Allocator>> : std::true_type {};

template <typename BasicJson>
[[noreturn]] void reject(const BasicJson &value, const std::string &problem) {
  throw BasicJson::type_error::create(302, problem, &value);
}

// Throws unless `value` (not null) reads as a T without losing anything.
template <typename T, typename BasicJson>
void check_type(const BasicJson &value) {
  if constexpr (is_optional<T>::value) {
    if (!value.is_null()) check_type<typename T::value_type>(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) reject(value, "is not true or false");
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    bool whole = value.is_number_unsigned() || (value.is_number_integer() && value.template get<std::int64_t>() >= 0);
    if (!whole || value.template get<std::uint64_t>() > std::numeric_limits<T>::max())
      reject(value, "is not a count (a whole number, 0 or more)");
  } else if constexpr (std::is_integral_v<T>) {
    if (!value.is_number_integer()) reject(value, "is not an integer");
    bool fits = value.is_number_unsigned()
                    ? value.template get<std::uint64_t>() <= (std::uint64_t)std::numeric_limits<T>::max()
                    : value.template get<std::int64_t>() >= (std::int64_t)std::numeric_limits<T>::min() &&
                          value.template get<std::int64_t>() <= (std::int64_t)std::numeric_limits<T>::max();
    if (!fits) reject(value, "is out of range");
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) reject(value, "is not a number");
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) reject(value, "is not a string");
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) reject(value, "is not an array");
    for (const BasicJson &element : value) check_type<typename T::value_type>(element);
  } else {
    if (!value.is_object()) reject(value, "is not an object");
  }
}

// Whether a value is written as null; a structure can say so for itself with
// an overload found by argument-dependent lookup (a limit not measured).
template <typename T>
bool written_as_null(const T &) {
  return false;
}

// A member's key in the file is its name, unless its structure renames it
// with an overload found by argument-dependent lookup.
template <typename T>
const char *json_key(const T &, const char *member) {
  return member;
}

template <typename Structure, typename T>
void write_field(Json &object, const Structure &structure, const char *member, const T &field) {
  const char *key = json_key(structure, member);
  if (written_as_null(field))
    object[key] = nullptr;
  else
    object[key] = field;
}

template <typename Structure, typename T>
void read_field(const Json &object, const Structure &structure, const char *member, T &field) {
  auto found = object.find(json_key(structure, member));
  if (found == object.end() || found->is_null()) return;
  check_type<T>(*found);
  found->get_to(field);
}

}  // namespace json_fields
}  // namespace sorvantel

#define SORVANTEL_JSON_WRITE_FIELD(field) \
  ::sorvantel::json_fields::write_field(json_object_, structure_, #field, structure_.field);
#define SORVANTEL_JSON_READ_FIELD(field) \
  ::sorvantel::json_fields::read_field(json_object_, structure_, #field, structure_.field);
#define SORVANTEL_JSON_FIELDS(Type, ...)                                                  \
  inline void to_json(::sorvantel::Json &json_object_, const Type &structure_) {          \
    json_object_ = ::sorvantel::Json::object();                                           \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(SORVANTEL_JSON_WRITE_FIELD, __VA_ARGS__))    \
  }                                                                                       \
  inline void from_json(const ::sorvantel::Json &json_object_, Type &structure_) {        \
    ::sorvantel::json_fields::check_type<Type>(json_object_);                             \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(SORVANTEL_JSON_READ_FIELD, __VA_ARGS__))     \
  }

namespace nlohmann {

template <typename T>
struct adl_serializer<std::optional<T>> {
  template <typename BasicJson>
  static void to_json(BasicJson &json, const std::optional<T> &value) {
    if (value)
      json = *value;
    else
      json = nullptr;
  }
  template <typename BasicJson>
  static void from_json(const BasicJson &json, std::optional<T> &value) {
    sorvantel::json_fields::check_type<std::optional<T>>(json);
    value = json.is_null() ? std::nullopt : std::optional<T>(json.template get<T>());
  }
};

}  // namespace nlohmann

#endif
