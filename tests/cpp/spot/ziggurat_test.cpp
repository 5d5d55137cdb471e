// The normal sampler against the Python transcription (normal_reference.py,
// run before the suite): the seeded generators and at least 100,000 draws of
// seed 42, bit for bit; and the compiled tables against the committed fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "core/vectors.hpp"
#include "kvq/spot/detail/ziggurat_tables.hpp"
#include "kvq/spot/ziggurat.hpp"
#include "kvq/wideint/int128_text.hpp"
#include "spot/spot_vectors.hpp"

namespace {

using kvq::spot::Pcg64;
using kvq::test::from_bits_hex;

TEST(Ziggurat, TablesAreTheCommittedFixture) {
  namespace d = kvq::spot::detail;
  std::ifstream in(kvq::test::fixture("ziggurat_tables.txt"));
  std::size_t rows = 0;
  // Reading stops at the first index that cannot be parsed, or at once if the file did not open;
  // the row count below turns either into a failure.
  for (std::size_t i; in >> i;) {
    std::string x, f;
    in >> x >> f;
    // This has to stop the test, because the index is used on the tables next.
    ASSERT_LT(i, d::kZigX.size());
    EXPECT_EQ(d::kZigX[i], std::strtod(x.c_str(), nullptr)) << i;
    EXPECT_EQ(d::kZigF[i], std::strtod(f.c_str(), nullptr)) << i;
    ++rows;
  }
  // Indices run from 0 to 256, both ends included.
  EXPECT_EQ(rows, 257U);
  EXPECT_EQ(d::kZigX[1], d::kZigR);
  // The last edge lies at 0, where the density exp(-x*x/2) is 1.
  EXPECT_EQ(d::kZigX[256], 0.0);
  EXPECT_EQ(d::kZigF[256], 1.0);
}

TEST(Ziggurat, DrawsMatchThePythonTranscription) {
  const auto rows = kvq::test::read_vectors("normal_draws.txt");
  ASSERT_FALSE(rows.empty()) << "normal_draws.txt missing: the Python reference runs as a CTest fixture";
  std::map<std::string, Pcg64> generators;
  std::map<std::string, std::size_t> draws;
  std::size_t beyond_r = 0;
  for (const auto& row : rows) {
    const std::string& seed = row.at(1);
    if (row.at(0) == "G") {
      // A seed's G row has to precede its draws, since at() below throws for an unknown seed.
      Pcg64 g = Pcg64::from_seed(std::stoull(seed));
      EXPECT_EQ(kvq::wideint::to_string(g.state), row.at(2)) << seed;
      EXPECT_EQ(kvq::wideint::to_string(g.increment), row.at(3)) << seed;
      generators.insert_or_assign(seed, g);
      continue;
    }
    // at() gives a reference, so each draw moves the stored generator on and the rows must be in
    // draw order.
    const double z = kvq::spot::standard_normal(generators.at(seed));
    // Stops at the first mismatch, as later draws of that seed could be out of step too.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(z), std::bit_cast<std::uint64_t>(from_bits_hex(row.at(3))))
        << "seed " << seed << " draw " << row.at(2);
    ++draws[seed];
    if (std::abs(z) > kvq::spot::detail::kZigR) ++beyond_r;
  }
  EXPECT_GE(draws["42"], 100'000U);
  EXPECT_GE(draws["0"], 1U);
  EXPECT_GT(beyond_r, 10U) << "the tail branch must be among the compared draws";
}

}  // namespace
