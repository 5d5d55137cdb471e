#pragma once
// Golden reading cases of configuration documents, kept as text files in
// tests/fixtures/config/. A case file holds, after any "#" comment lines:
//
//   === <Record> <json|yaml|held|held_yaml>
//   <the document, one or more lines>
//   --- reads
//   <the record written back as compact JSON>
//
// or "--- fails" followed by the exact error text on one line, "\n" standing for a
// line feed (validation reports end each finding with one). "held" and "held_yaml"
// read the document into the value model first and the record from the held value,
// as a section held back by the document reader is read (its errors carry no place).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/io.hpp"

namespace kvq::test {

struct GoldenCase {
  std::string record;
  std::string format;
  std::string document;
  bool reads = false;
  std::string expected;  // compact JSON, or the error text
  int line = 0;          // where the case starts in its file
};

inline std::string config_fixture(const std::string& name) {
  std::ifstream in(std::string(std::getenv("KVQ_FIXTURES")) + "/config/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string unescape_line_feeds(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\\n") {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

inline std::vector<GoldenCase> read_golden_cases(const std::string& name) {
  std::istringstream in(config_fixture(name));
  std::vector<GoldenCase> cases;
  enum { Outside, Document, Result } at = Outside;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.starts_with("=== ")) {
      GoldenCase c;
      std::istringstream header(line.substr(4));
      header >> c.record >> c.format;
      c.line = n;
      cases.push_back(std::move(c));
      at = Document;
    } else if (at == Outside) {
      continue;
    } else if (line == "--- reads" || line == "--- fails") {
      cases.back().reads = line == "--- reads";
      at = Result;
    } else if (at == Document) {
      cases.back().document += line + "\n";
    } else if (!line.empty() && !line.starts_with("#")) {
      GoldenCase& c = cases.back();
      c.expected = c.reads ? line : unescape_line_feeds(line);
    }
  }
  return cases;
}

// Reads the document as T and writes it back, or the error.
template <class T>
std::pair<bool, std::string> read_as(const std::string& format, std::string_view document) {
  std::expected<T, serial::Error> x = std::unexpected(serial::Error("unknown format"));
  if (format == "json") {
    x = serial::from_json<T>(document);
  } else if (format == "yaml") {
    x = serial::from_yaml<T>(document);
  } else if (format == "held" || format == "held_yaml") {
    auto held = format == "held" ? serial::read_json(document) : serial::read_yaml(document);
    if (!held) return {false, "the held document does not parse: " + held.error().text()};
    x = serial::from_value<T>(*held);
  }
  if (!x) return {false, x.error().text()};
  return {true, *serial::to_json(*x)};
}

using GoldenReaders =
    std::map<std::string, std::function<std::pair<bool, std::string>(const std::string&, std::string_view)>>;

// Checks every case of the file with the reader its record names.
inline void check_golden_cases(const std::string& name, const GoldenReaders& readers) {
  const auto cases = read_golden_cases(name);
  ASSERT_FALSE(cases.empty()) << name;
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(name + ":" + std::to_string(c.line) + " " + c.record + " " + c.format);
    auto reader = readers.find(c.record);
    ASSERT_NE(reader, readers.end());
    auto [reads, text] = reader->second(c.format, c.document);
    EXPECT_EQ(reads, c.reads) << text;
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace kvq::test
