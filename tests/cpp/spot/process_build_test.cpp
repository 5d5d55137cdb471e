// Building a process from an entry's numbers: the negative-value check of white
// noise and Brownian motion, the records it starts, the fixed calibration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kvq/spot/process_build.hpp"
#include "spot/weth_usdc.hpp"

namespace {

using namespace kvq::spot;

using kvq::test::weth_usdc;

// The rows give s0, mean and vol in that order. White noise is refused for a negative in each of
// the three places and Brownian motion for its negative mean, while the OU row builds with all
// three below 0.
TEST(ProcessBuild, NegativeValues) {
  struct Case {
    ProcessKind kind;
    ProcessParams params;
    bool builds;
  };
  // Minus zero and NaN build because neither compares as less than 0. A check turned round to
  // require "at least 0" would refuse the NaN row.
  const Case cases[] = {
      {ProcessKind::Wgn, {-1.0, 2.0, 0.1}, false}, {ProcessKind::Wgn, {1.0, -2.0, 0.1}, false},
      {ProcessKind::Wgn, {1.0, 2.0, -0.1}, false}, {ProcessKind::Gbm, {2.0, -0.1, 0.3}, false},
      {ProcessKind::Gbm, {-0.0, 0.1, 0.3}, true},  {ProcessKind::Gbm, {NAN, NAN, NAN}, true},
      {ProcessKind::OU, {-1.0, -2.0, -3.0}, true}, {ProcessKind::Wgn, {0.0, 0.0, 0.0}, true},
  };
  for (const Case& c : cases) {
    auto p = build_process(c.kind, weth_usdc(), c.params, 100);
    ASSERT_EQ(p.has_value(), c.builds) << static_cast<int>(c.kind) << " " << c.params.s0 << " " << c.params.mean;
    // An expected that holds a value has no error to read, so the text is compared just for the
    // refused rows.
    if (!p) {
      EXPECT_EQ(p.error().to_string(), "InitializationError: negative values");
    }
  }
}

TEST(ProcessBuild, StartsTheRecords) {
  const ProcessParams params{2.0, 0.1, 0.3};
  auto gbm = build_process(ProcessKind::Gbm, weth_usdc(), params, 1438271161);
  ASSERT_TRUE(gbm);
  // std::get throws if the variant holds another process, so this line also fixes which record was
  // built.
  const auto& g = std::get<GBMProcess>(gbm->get());
  // Equality with a freshly seeded generator shows that building draws no numbers from it.
  EXPECT_EQ(g.rng, Pcg64::from_seed(0));
  EXPECT_EQ(g.config.pair.to_string(), "WETH/USDC");
  EXPECT_EQ(g.config.s0, 2.0);
  EXPECT_EQ(g.config.mean, 0.1);
  EXPECT_EQ(g.config.vol, 0.3);
  EXPECT_EQ(g.current_timestamp, 1438271161);
  EXPECT_EQ(gbm->kind(), ProcessKind::Gbm);

  auto wgn = build_process(ProcessKind::Wgn, weth_usdc(), params, 5);
  ASSERT_TRUE(wgn);
  EXPECT_EQ(std::get<WGNProcess>(wgn->get()).rng, Pcg64::from_seed(0));
  auto ou = build_process(ProcessKind::OU, weth_usdc(), params, 5);
  ASSERT_TRUE(ou);
  EXPECT_EQ(ou->kind(), ProcessKind::OU);
  // Before the first step the value is the starting s0.
  EXPECT_EQ(ou->value(), 2.0);
  EXPECT_EQ(ou->current_timestamp(), 5);
}

TEST(ProcessBuild, CalibratedWhiteNoise) {
  // A flat series has no variation: level and start 5, volatility 0.
  auto params = calibrated_wgn_params();
  ASSERT_TRUE(params) << params.error().to_string();
  EXPECT_EQ(params->s0, 5.0);
  EXPECT_EQ(params->mean, 5.0);
  EXPECT_EQ(params->vol, 0.0);
}

TEST(ProcessBuild, ErrorTexts) {
  EXPECT_EQ(ProcessBuildError::negative_values().to_string(), "InitializationError: negative values");
  EXPECT_EQ(ProcessBuildError::no_volatility().to_string(), "CalibrationError: no volatility computed");
  // The wrapped error keeps its own message behind the "MetricsError: " prefix.
  EXPECT_EQ(ProcessBuildError::metrics(kvq::metrics::MetricsError::negative_window()).to_string(),
            "MetricsError: " + kvq::metrics::MetricsError::negative_window().message());
}

}  // namespace
