// Which process, with which numbers, each kind of spot entry describes.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "kvq/serial/io.hpp"
#include "kvq/spot/entry_process.hpp"

namespace {

using namespace kvq::spot;
namespace ks = kvq::serial;

// Compares as bits, so that NaN equals NaN.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(EntryProcess, KindAndNumbersOfEachEntry) {
  const double nan = std::nan("");
  struct Case {
    std::string_view entry;
    // Empty when the entry describes no process, as with a custom path or a bare name; that is a
    // successful answer, not an error.
    std::optional<EntryProcess> process;
  };
  // The gbm entry's mu is expected in the mean slot, and its absent vol as 0. In the ou entry a
  // NaN s0 goes with a NaN mean, although the text gives 1e300.
  const Case cases[] = {
      {R"({"name": "A/B", "wgn": {"s0": 2, "mean": 3, "vol": 0.05}})", EntryProcess{ProcessKind::Wgn, {2, 3, 0.05}}},
      // The fixed calibration, whatever the flag.
      {R"({"name": "A/B", "wgn": {"calibrate": false}})", EntryProcess{ProcessKind::Wgn, {5, 5, 0}}},
      {R"({"name": "A/B", "gbm": {"s0": 2, "mu": -0.1}})", EntryProcess{ProcessKind::Gbm, {2, -0.1, 0}}},
      {R"({"name": "A/B", "ou": {"s0": "nan", "mean": 1e300, "vol": 0.1}})",
       EntryProcess{ProcessKind::OU, {nan, nan, 0.1}}},
      {R"({"name": "A/B", "custom": {"timestamps": [0], "path": [1]}})", std::nullopt},
      {R"({"name": "A/B"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto entry = ks::from_json<Spot>(c.entry);
    ASSERT_TRUE(entry) << entry.error().text();
    auto process = entry_process(*entry);
    ASSERT_TRUE(process) << process.error().to_string();
    // Both sides must agree on presence before either optional is dereferenced below.
    ASSERT_EQ(process->has_value(), c.process.has_value()) << c.entry;
    if (!c.process) continue;
    EXPECT_EQ((*process)->kind, c.process->kind) << c.entry;
    // Comparing bits is also stricter than ==: -0.0 in place of 0.0 would fail here.
    EXPECT_TRUE(same((*process)->params.s0, c.process->params.s0)) << c.entry;
    EXPECT_TRUE(same((*process)->params.mean, c.process->params.mean)) << c.entry;
    EXPECT_TRUE(same((*process)->params.vol, c.process->params.vol)) << c.entry;
  }
}

}  // namespace
