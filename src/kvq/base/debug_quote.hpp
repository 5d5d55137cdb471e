#pragma once
// A text as a quoted literal, the way debug renderings, reports and error messages
// show texts: whatever the text holds, it can neither end the quote early nor move
// the cursor, recolour or hide what a terminal shows after it.
#include <fmt/format.h>

#include <iterator>
#include <string>
#include <string_view>

#include "kvq/base/utf8_char.hpp"

namespace kvq {

// The text as it shows between two `quote` characters, without them: that quote,
// backslashes and control characters escaped as \" (or \` …) \\ \n \r \t \0, other
// controls (C0, DEL, C1) and characters Unicode does not count printable (U+202E,
// U+2028 …) as \u{..}, a byte that starts no UTF-8 character as \x{..}. Other
// characters are unchanged, so a plain ASCII text reads as it is. The ASCII characters
// of `kept` stand as they are: a text that carries outside texts already escaped (a
// JSON text, a decoder's message) keeps its own quotes and backslashes readable.
inline std::string debug_escaped(std::string_view text, char quote = '"', std::string_view kept = {}) {
  // fmt's debug form knows which characters Unicode counts printable: it leaves
  // those as they are.
  const auto printable = [](std::string_view character) {
    return fmt::format("{:?}", character).size() == character.size() + 2;
  };
  std::string out;
  out.reserve(text.size());
  auto to = std::back_inserter(out);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    const std::string_view character = text.substr(i, c.length);
    i += c.length;
    if (c.stray()) {
      fmt::format_to(to, "\\x{{{:02x}}}", static_cast<unsigned>(c.code));
      continue;
    }
    if (c.code < 0x80 && kept.find(static_cast<char>(c.code)) != std::string_view::npos) {
      out += character;
      continue;
    }
    switch (c.code) {
      case U'\\': out += "\\\\"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (c.code == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (c.code < 0x20 || (c.code >= 0x7F && c.code < 0xA0) || (c.code >= 0xA0 && !printable(character))) {
      fmt::format_to(to, "\\u{{{:x}}}", static_cast<unsigned>(c.code));
    } else {
      out += character;
    }
  }
  return out;
}

// The text between two `quote` characters, escaped as debug_escaped escapes it.
inline std::string debug_quote(std::string_view text, char quote = '"') {
  std::string out(1, quote);
  out += debug_escaped(text, quote);
  out += quote;
  return out;
}

}  // namespace kvq
