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

// Reads one T from JSON text; only white space may follow ("trailing characters").
template <class T>
std::expected<T, Error> from_json(std::string_view text, JsonReadOptions options = {}) {
  JsonReader r(text, options);
  auto x = Codec<T>::read(r);
  if (!x) return x;
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return x;
}

// Reads one T from the single document of a YAML text.
template <class T>
std::expected<T, Error> from_yaml(std::string_view text) {
  auto events = read_yaml_events(text);
  if (!events) return std::unexpected(std::move(events.error()));
  YamlReader r(*events);
  return Codec<T>::read(r);
}

// Reads one T from the start of `bytes`; what follows it is ignored.
template <class T>
std::expected<T, Error> from_msgpack(std::string_view bytes, MsgpackReadOptions options = {}) {
  MsgpackReader r(bytes, options);
  return Codec<T>::read(r);
}

template <class T>
std::expected<std::string, Error> to_json(const T& x, JsonStyle style = JsonStyle::Compact, WriteContext w = {}) {
  return write_json(write_value(x, w), style);
}

template <class T>
std::expected<std::string, Error> to_msgpack(const T& x, RecordForm form = RecordForm::FieldMap) {
  return write_msgpack(write_value(x, WriteContext{.form = form, .human_readable = false}));
}

}  // namespace kvq::serial
