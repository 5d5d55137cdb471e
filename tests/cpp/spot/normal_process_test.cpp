// The normal process: the standard one draws the negated variates of seed 42;
// mean, std and the antithetic flag apply as mean + s * std * z.
#include <gtest/gtest.h>

#include <cmath>

#include "kvq/spot/normal_process.hpp"
#include "kvq/spot/ziggurat.hpp"

namespace {

using kvq::spot::NormalProcess;
using kvq::spot::Pcg64;

// The bare generator runs in step with both processes, so a draw that took more or less from its
// generator than one standard_normal call would break the match from then on.
TEST(NormalProcess, StandardDrawsNegatedVariatesOfSeed42) {
  NormalProcess a = NormalProcess::standard();
  NormalProcess b = NormalProcess::standard();
  Pcg64 plain = Pcg64::from_seed(42);
  EXPECT_EQ(a.config.mean, 0.0);
  EXPECT_EQ(a.config.std, 1.0);
  EXPECT_TRUE(a.use_antithetic_variates);
  for (int i = 0; i < 1000; ++i) {
    const double z = kvq::spot::standard_normal(plain);
    const double x = a.draw();
    ASSERT_EQ(x, -z) << i;
    ASSERT_EQ(b.draw(), x) << i;
  }
  EXPECT_EQ(a, b);
}

TEST(NormalProcess, MeanStdAndSign) {
  struct Case {
    double mean, std;
    bool antithetic;
    double sign;
  };
  // The first two cases differ only in the flag: for z = 1 they give 2.5 - 3 = -0.5 and 2.5 + 3 =
  // 5.5.
  for (const Case c : {Case{2.5, 3.0, true, -1.0}, Case{2.5, 3.0, false, 1.0}, Case{-1.0, 0.5, false, 1.0}}) {
    NormalProcess p{Pcg64::from_seed(7), {c.mean, c.std}, c.antithetic};
    Pcg64 plain = Pcg64::from_seed(7);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p.draw(), c.mean + c.sign * (c.std * kvq::spot::standard_normal(plain)));
  }
}

TEST(NormalProcess, NonFiniteStdDrawsNaNAndMovesOn) {
  NormalProcess p{Pcg64::from_seed(42), {0.0, NAN}, true};
  const Pcg64 before = p.rng;
  EXPECT_TRUE(std::isnan(p.draw()));
  // The generator must advance even when the result is NaN, so the position in the sequence does
  // not depend on the parameters.
  EXPECT_NE(p.rng, before);
}

}  // namespace
