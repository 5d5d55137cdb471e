#pragma once
// Reads the tab-separated vector files that the Python references write into the
// suite's scratch folder before the tests run.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kvq::test {

inline std::vector<std::vector<std::string>> read_vectors(const std::string& name) {
  const char* work = std::getenv("KVQ_TEST_WORK");
  std::ifstream in(std::string(work ? work : ".") + "/" + name);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace kvq::test
