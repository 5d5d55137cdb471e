#pragma once
// A file of tests/fixtures/lang (under KVQ_FIXTURES), read whole.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kvq::lang::testing {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(std::getenv("KVQ_FIXTURES")) + "/lang/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kvq::lang::testing
