#pragma once
// MessagePack inputs written as hexadecimal digits, and files of reader cases:
// "= NAME HEX" names a piece, "HEX => RESULT" is a case in which {NAME} stands
// for its piece; lines starting with "#" and blank lines are comments.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "market_data/fixture_text.hpp"

namespace kvq::market_data::test {

// MessagePack bytes from hexadecimal digits, blanks ignored.
inline std::string packed_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

struct ReaderCase {
  std::string line;   // as written, for failure messages
  std::string bytes;  // the input
  std::string result;
};

inline std::vector<ReaderCase> reader_cases(const std::string& path) {
  std::map<std::string, std::string, std::less<>> pieces;
  const auto expand = [&](std::string text) {
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{')) {
      const std::size_t close = text.find('}', open);
      text.replace(open, close - open + 1, pieces.at(text.substr(open + 1, close - open - 1)));
    }
    return text;
  };
  std::vector<ReaderCase> cases;
  const std::string text = fixture_text(path);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with("= ")) {
      const std::size_t name_end = line.find(' ', 2);
      pieces[line.substr(2, name_end - 2)] = expand(line.substr(name_end + 1));
      continue;
    }
    const std::size_t arrow = line.find(" => ");
    cases.push_back({line, packed_hex(expand(line.substr(0, arrow))), line.substr(arrow + 4)});
  }
  return cases;
}

}  // namespace kvq::market_data::test
