#pragma once
// JSON text to and from the value model.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

struct JsonReadOptions {
  // Opening the container at this depth fails with "recursion limit exceeded".
  std::uint32_t depth_limit = 128;
  // Objects become sorted free-form `Object`s instead of document-order `Map`s.
  bool sort_objects = false;
};

// Reads exactly one JSON value; only white space may follow it
// ("trailing characters"). Errors carry " at line L column C".
std::expected<Value, Error> read_json(std::string_view text, JsonReadOptions options = {});

enum class JsonStyle : std::uint8_t { Compact, Pretty };

// Writes a value: members in their stored order, floats in their JSON form,
// NaN and infinities as null, bytes as an array of numbers. A map with a key that
// is not text (which a JSON member name cannot hold) is written as an array of
// [key, value] pairs, so that what is written reads back; the empty map is {}.
// Fails only on text that is not UTF-8 (possible in MessagePack input), which
// JSON cannot hold: "string found to be invalid utf8: ...".
std::expected<std::string, Error> write_json(const Value& v, JsonStyle style = JsonStyle::Compact);

// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace kvq::serial
