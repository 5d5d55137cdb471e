// Checks the float texts and the MessagePack encoder against vectors that an
// independent Python reference (gen.py: repr digits, the msgpack package) wrote.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "format_helpers.hpp"
#include "kvq/serial/float_text.hpp"

namespace ks = kvq::serial;

namespace {

// Returns the lines of reference.txt that start with the given kind, each split at white space
// after its first two characters are dropped. The folder comes from KVQ_TEST_WORK, or is the
// current one if that is unset. A file that cannot be opened gives an empty list, not an error.
std::vector<std::vector<std::string>> vector_lines(char kind) {
  const char* work = std::getenv("KVQ_TEST_WORK");
  std::ifstream in(std::string(work ? work : ".") + "/reference.txt");
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != kind) continue;
    std::istringstream words(line.substr(2));
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    out.push_back(std::move(fields));
  }
  return out;
}

TEST(ReferenceVectors, FloatTexts) {
  auto lines = vector_lines('F');
  // Without this lower bound, a missing or cut-off file would let the loop pass with nothing
  // checked.
  ASSERT_GT(lines.size(), 4000u);
  for (const auto& f : lines) {
    // The input is given as the bits of the double in hexadecimal, so no decimal parsing can alter
    // it before the three texts are compared.
    std::uint64_t bits = std::strtoull(f[0].c_str(), nullptr, 16);
    double x = std::bit_cast<double>(bits);
    ASSERT_EQ(ks::float_plain(x), f[1]) << f[0];
    ASSERT_EQ(ks::float_debug(x), f[2]) << f[0];
    ASSERT_EQ(ks::float_json(x), f[3]) << f[0];
    if (std::isfinite(x)) {
      // The JSON text reads back to the same double.
      auto v = ks::read_json(f[3]);
      ASSERT_TRUE(v) << f[3];
      // Comparing bits also tells -0.0 from 0.0, which == would treat as equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(v->to_double()), bits) << f[3];
    }
  }
}

TEST(ReferenceVectors, MessagePackEncodingAndDecoding) {
  auto lines = vector_lines('M');
  ASSERT_GT(lines.size(), 200u);
  for (const auto& m : lines) {
    const std::string& json = m[0];
    // Splitting drops an empty second field, hence the size check. The conditional makes a
    // temporary string, which the reference keeps alive for the loop body.
    const std::string& expected = m.size() > 1 ? m[1] : "";
    auto v = ks::read_json(json);
    ASSERT_TRUE(v) << v.error().text();
    auto bytes = ks::write_msgpack(*v);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(serial_test::hex(*bytes), expected) << json.substr(0, 200);
    std::size_t consumed = 0;
    auto back = ks::read_msgpack(*bytes, &consumed);
    ASSERT_TRUE(back) << back.error().text();
    // The decoder must stop exactly at the end of what the encoder wrote.
    EXPECT_EQ(consumed, bytes->size());
    ASSERT_EQ(*ks::write_json(*back), *ks::write_json(*v)) << json.substr(0, 200);
  }
}

}  // namespace
