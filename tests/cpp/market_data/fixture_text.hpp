#pragma once
// A file of tests/fixtures (KVQ_FIXTURES), read whole; empty when it cannot be read.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kvq::market_data::test {

inline std::string fixture_text(const std::string& path) {
  const char* root = std::getenv("KVQ_FIXTURES");
  std::ifstream in(std::string(root ? root : "") + "/" + path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace kvq::market_data::test
