#pragma once
// Conversions between native values and Python objects. From Python they raise the
// binding layer's TypeError ("'{}' object cannot be converted to '{}'") or the
// interpreter's own error; to Python they return new references.
//
// `from_python<T>` and `to_python` choose the conversion by native type; declared
// methods convert their parameters and results through them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "py_error.hpp"

namespace kvq::py {

// From Python.
std::string_view as_str(PyObject* value);  // valid while `value` lives
std::int64_t as_i64(PyObject* value);
std::uint64_t as_u64(PyObject* value);
double as_f64(PyObject* value);
bool as_bool(PyObject* value);
// An int of any size, as its decimal text ("-12", "340282366920938463463374607431768211455").
std::string as_int_text(PyObject* value);
// The length of a sequence; a str itself is refused ("Can't extract `str` to `Vec`").
Py_ssize_t sequence_length(PyObject* value);
// OverflowError "out of range integral type conversion attempted".
[[noreturn]] void raise_out_of_range();

// To Python.
Ref to_py(std::string_view text);
Ref to_py(std::int64_t value);
Ref to_py_u64(std::uint64_t value);
Ref to_py(double value);
Ref to_py_bool(bool value);
Ref none();
// An int of any size from its decimal text.
Ref int_from_text(const std::string& decimal_text);
Ref new_list(std::size_t size);
// Stores `item` (consumed) at `index` of a list made by new_list.
void set_list_item(PyObject* list, std::size_t index, Ref item);

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;
template <class T>
inline constexpr bool always_false = false;
}  // namespace detail

// The native value of `value` as a T:
//   PyObject* (borrowed, any object), Ref (owned, any object), bool, integers of any
//   width (range-checked), double, std::string, std::string_view (valid while
//   `value` lives), std::vector<T> from any sequence but a str, std::optional<T>
//   (None gives nullopt).
template <class T>
T from_python(PyObject* value) {
  if constexpr (std::is_same_v<T, PyObject*>) {
    return value;
  } else if constexpr (std::is_same_v<T, Ref>) {
    return Ref::borrow(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return as_bool(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    std::int64_t wide = as_i64(value);
    if (!std::in_range<T>(wide)) raise_out_of_range();
    return static_cast<T>(wide);
  } else if constexpr (std::is_integral_v<T>) {
    std::uint64_t wide = as_u64(value);
    if (!std::in_range<T>(wide)) raise_out_of_range();
    return static_cast<T>(wide);
  } else if constexpr (std::is_same_v<T, double>) {
    return as_f64(value);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return as_str(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::string(as_str(value));
  } else if constexpr (detail::is_optional<T>) {
    if (value == Py_None) return std::nullopt;
    return from_python<typename T::value_type>(value);
  } else if constexpr (detail::is_vector<T>) {
    using Item = typename T::value_type;
    static_assert(!std::is_same_v<Item, std::string_view> && !std::is_same_v<Item, PyObject*>,
                  "list items are temporaries: hold them by value");
    Py_ssize_t length = sequence_length(value);
    T items;
    items.reserve(static_cast<std::size_t>(length));
    for (Py_ssize_t i = 0; i < length; ++i) {
      Ref item = check(PySequence_GetItem(value, i));
      items.push_back(from_python<Item>(item.get()));
    }
    return items;
  } else {
    static_assert(detail::always_false<T>, "no conversion from Python to this type");
  }
}

// A new Python object for `value`: Ref (passed on), bool, integers, double, texts,
// std::vector (a list) and std::optional (None when empty).
template <class T>
Ref to_python(const T& value) {
  if constexpr (std::is_same_v<T, Ref>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return to_py_bool(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return to_py(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return to_py_u64(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, double>) {
    return to_py(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return to_py(std::string_view(value));
  } else if constexpr (detail::is_optional<T>) {
    return value ? to_python(*value) : none();
  } else if constexpr (detail::is_vector<T>) {
    Ref list = new_list(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) set_list_item(list.get(), i, to_python(value[i]));
    return list;
  } else {
    static_assert(detail::always_false<T>, "no conversion from this type to Python");
  }
}

inline Ref to_python(Ref&& value) { return std::move(value); }

}  // namespace kvq::py
