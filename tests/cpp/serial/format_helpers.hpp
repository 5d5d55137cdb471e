#pragma once
// Reads one input text in each of the three formats: the text itself as JSON,
// the same text as YAML (JSON is YAML flow syntax), and the MessagePack encoding
// of the JSON value.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kvq/serial/io.hpp"

namespace serial_test {

enum class Format { Json, Yaml, MsgPack };

inline std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string unhex(std::string_view text) {
  std::string out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == ' ') {
      --i;
      continue;
    }
    out += static_cast<char>(nibble(text[i]) * 16 + nibble(text[i + 1]));
  }
  return out;
}

inline std::string packed(std::string_view json) {
  auto v = kvq::serial::read_json(json);
  if (!v) return "bad json: " + v.error().text();
  return *kvq::serial::write_msgpack(*v);
}

// The typed read of `input` in format `f`; "ok" on success, else the error text.
template <class T>
std::string outcome(Format f, std::string_view input) {
  namespace ks = kvq::serial;
  std::expected<T, ks::Error> r = std::unexpected(ks::Error());
  switch (f) {
    case Format::Json: r = ks::from_json<T>(input); break;
    case Format::Yaml: r = ks::from_yaml<T>(input); break;
    case Format::MsgPack: r = ks::from_msgpack<T>(packed(input)); break;
  }
  return r ? "ok" : r.error().text();
}

// One input and the outcome expected from each format.
struct Case {
  const char* input;
  const char* json;
  const char* yaml;
  const char* msgpack;
};

template <class T>
void check(const Case& c) {
  SCOPED_TRACE(c.input);
  EXPECT_EQ(outcome<T>(Format::Json, c.input), c.json);
  EXPECT_EQ(outcome<T>(Format::Yaml, c.input), c.yaml);
  EXPECT_EQ(outcome<T>(Format::MsgPack, c.input), c.msgpack);
}

}  // namespace serial_test
