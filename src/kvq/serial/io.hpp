#pragma once
// One-call typed reading and writing of whole documents.
#include <expected>
#include <string>
#include <string_view>

#include "kvq/serial/codec.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/msgpack.hpp"
#include "kvq/serial/yaml.hpp"

namespace kvq::serial {

template <class T>
std::expected<T, Error> from_json(std::string_view text, JsonReadOptions options = {}) {
  auto v = read_json(text, options);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_value<T>(*v);
}

template <class T>
std::expected<T, Error> from_yaml(std::string_view text) {
  auto v = read_yaml(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_value<T>(*v);
}

// Reads one record from the start of `bytes`; what follows it is ignored.
template <class T>
std::expected<T, Error> from_msgpack(std::string_view bytes, MsgpackReadOptions options = {}) {
  auto v = read_msgpack(bytes, nullptr, options);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_value<T>(*v);
}

template <class T>
std::expected<std::string, Error> to_json(const T& x, JsonStyle style = JsonStyle::Compact,
                                          WriteContext w = {}) {
  return write_json(write_value(x, w), style);
}

template <class T>
std::expected<std::string, Error> to_msgpack(const T& x, RecordForm form = RecordForm::FieldMap) {
  return write_msgpack(write_value(x, WriteContext{form}));
}

}  // namespace kvq::serial
