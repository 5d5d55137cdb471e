#include "kvq/market_data/transport/hosts_file.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace kvq::market_data {

bool same_host_name(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

bool hosts_file_lists(std::string_view name, std::string_view path) {
  std::ifstream file{std::string(path)};
  for (std::string line; std::getline(file, line);) {
    // "address name [alias …]", a '#' starting a comment anywhere.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string field;
    if (!(fields >> field)) continue;  // the address
    while (fields >> field)
      if (same_host_name(field, name)) return true;
  }
  return false;
}

}  // namespace kvq::market_data
