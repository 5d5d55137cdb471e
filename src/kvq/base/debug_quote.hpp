#pragma once
// A text as a quoted literal, the way debug renderings and reports show texts.
#include <string>
#include <string_view>

namespace kvq {

// The text between double quotes with quotes, backslashes and control characters
// escaped (\" \\ \n \r \t \0, other controls as \u{..}); other characters unchanged.
inline std::string debug_quote(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
          out += "\\u{";
          if (u >= 0x10) out.push_back(hex[u >> 4]);
          out.push_back(hex[u & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace kvq
