// The processes' steps: golden paths of fixed seeds (process_paths.txt, from the
// Python transcription), identical bytes across runs and after a save and
// restore in the middle of a path, and the step rules' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kvq/serial/io.hpp"
#include "kvq/spot/process_build.hpp"
#include "kvq/spot/process_codec.hpp"
#include "kvq/spot/stochastic_process.hpp"
#include "kvq/wideint/int128_text.hpp"
#include "spot/spot_vectors.hpp"
#include "spot/weth_usdc.hpp"

namespace {

using namespace kvq::spot;
namespace ks = kvq::serial;

constexpr std::int64_t kStart = 1438269973 + 12 * 99;  // the block before block 100

using kvq::test::weth_usdc;

StochasticProcess make(ProcessKind kind, ProcessParams params, std::int64_t start = kStart) {
  auto p = build_process(kind, weth_usdc(), params, start);
  if (!p) ADD_FAILURE() << p.error().to_string();
  return std::move(*p);
}

struct Golden {
  std::vector<std::int64_t> times;
  std::vector<double> values;
  std::string normal_state, normal_increment;
};

std::map<std::string, Golden> read_golden() {
  std::map<std::string, Golden> out;
  std::ifstream in(kvq::test::fixture("process_paths.txt"));
  for (std::string tag, name; in >> tag >> name;) {
    Golden& g = out[name];
    if (tag == "P") {
      std::size_t step = 0;
      std::int64_t t = 0;
      std::string bits;
      in >> step >> t >> bits;
      g.times.push_back(t);
      g.values.push_back(kvq::test::from_bits_hex(bits));
    } else {
      in >> g.normal_state >> g.normal_increment;
    }
  }
  return out;
}

// The fixture's processes, as gen_process_paths.py lists them.
const std::map<std::string, std::pair<ProcessKind, ProcessParams>>& golden_processes() {
  static const std::map<std::string, std::pair<ProcessKind, ProcessParams>> m{
      {"wgn", {ProcessKind::Wgn, {1.0, 2.0, 0.05}}},
      {"gbm", {ProcessKind::Gbm, {2.0, 0.1, 0.3}}},
      {"ou", {ProcessKind::OU, {1.0, 0.5, 0.2}}},
      {"ou_far", {ProcessKind::OU, {3.0, 2.0, 1.5}}},
  };
  return m;
}

std::string saved(const StochasticProcess& p, const NormalProcess& n) { return *ks::to_json(p) + *ks::to_json(n); }

TEST(StochasticProcess, GoldenPaths) {
  const auto golden = read_golden();
  ASSERT_EQ(golden.size(), golden_processes().size());
  for (const auto& [name, spec] : golden_processes()) {
    const Golden& g = golden.at(name);
    StochasticProcess p = make(spec.first, spec.second);
    NormalProcess normal = NormalProcess::standard();
    for (std::size_t k = 0; k < g.times.size(); ++k) {
      const double x = p.advance(normal, g.times[k]);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(g.values[k])) << name << " step " << k;
      ASSERT_EQ(p.value(), x);
      ASSERT_EQ(p.current_timestamp(), g.times[k]);
    }
    EXPECT_EQ(kvq::wideint::to_string(normal.rng.state), g.normal_state) << name;
    EXPECT_EQ(kvq::wideint::to_string(normal.rng.increment), g.normal_increment) << name;
  }
}

TEST(StochasticProcess, SameBytesAcrossRunsAndAfterRestore) {
  const auto golden = read_golden();
  for (const auto& [name, spec] : golden_processes()) {
    const auto& times = golden.at(name).times;
    const std::size_t half = times.size() / 2;
    auto run = [&](bool restore) {
      StochasticProcess p = make(spec.first, spec.second);
      NormalProcess normal = NormalProcess::standard();
      for (std::size_t k = 0; k < times.size(); ++k) {
        if (restore && k == half) {
          p = *ks::from_json<StochasticProcess>(*ks::to_json(p));
          normal = *ks::from_json<NormalProcess>(*ks::to_json(normal));
        }
        p.advance(normal, times[k]);
      }
      return saved(p, normal);
    };
    const std::string first = run(false);
    EXPECT_EQ(run(false), first) << name;
    EXPECT_EQ(run(true), first) << name;
  }
}

TEST(StochasticProcess, StepRules) {
  NormalProcess normal = NormalProcess::standard();
  // Brownian motion stepped twice at one time keeps its value, and still draws.
  StochasticProcess gbm = make(ProcessKind::Gbm, {2.0, 0.1, 0.3});
  const double first = gbm.advance(normal, kStart + 12);
  const Pcg64 before = normal.rng;
  EXPECT_EQ(gbm.advance(normal, kStart + 12), first);
  EXPECT_NE(normal.rng, before);

  // White noise returns its level whatever the start value when vol is 0.
  StochasticProcess wgn = make(ProcessKind::Wgn, {7.0, 100.0, 0.0});
  EXPECT_EQ(wgn.value(), 7.0);
  EXPECT_EQ(wgn.advance(normal, kStart + 12), 100.0);

  // Ornstein-Uhlenbeck with mean 0 and no volatility does not move.
  StochasticProcess ou = make(ProcessKind::OU, {1.5, 0.0, 0.0});
  EXPECT_EQ(ou.advance(normal, kStart + 86'400), 1.5);

  // An absent volatility makes every value NaN.
  StochasticProcess nan_vol = make(ProcessKind::Gbm, {2.0, 0.1, NAN});
  for (std::int64_t i = 1; i <= 3; ++i) EXPECT_TRUE(std::isnan(nan_vol.advance(normal, kStart + 12 * i)));
}

TEST(StochasticProcess, ExtremeTimesFromADocumentDoNotOverflow) {
  // A restored last-step time may lie anywhere in i64: the step is computed
  // exactly, without signed overflow (the sanitizer build checks this).
  NormalProcess normal = NormalProcess::standard();
  StochasticProcess ou = make(ProcessKind::OU, {1.0, 0.5, 0.2}, std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(std::isnan(ou.advance(normal, std::numeric_limits<std::int64_t>::max())));
  EXPECT_EQ(ou.current_timestamp(), std::numeric_limits<std::int64_t>::max());
  // Backwards in time: the square root of a negative step is NaN, not a crash.
  EXPECT_TRUE(std::isnan(ou.advance(normal, 0)));
}

}  // namespace
