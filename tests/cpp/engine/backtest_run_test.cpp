// A back-test run end to end from a cache the test records: the real pool's state at
// the block before the start, then its recorded calls replayed block by block. A
// replayed mint and burn move the ticks and the active liquidity; a burn of more than
// a tick holds fails and leaves the pool as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/process_market_data.hpp"
#include "engine/replay_rows.hpp"
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/simulator_from_document.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/uniswap_v3/state/pool_protocol_state.hpp"
#include "wallet/log_capture.hpp"

namespace kvq::engine {
namespace {

using market_data::Asset;
using market_data::BlockNumberOrTimestamp;
using market_data::testing::addr;
using market_data::testing::at;
using testing::kReplayedPoolHex;
using testing::record;
using testing::row;

constexpr std::uint64_t kStart = 100;
constexpr std::uint64_t kStop = 108;

// The USDC/WETH pool at block 99: liquidity 100 over [-60, 60) and 50 over [0, 120),
// price at tick 0.
const testing::BacktestStart kPoolAtTheStart{
    Asset{addr(kReplayedPoolHex)},
    kStart,
    kStop,
    at("2023-01-01T00:02:00Z"),
    {testing::position(-60, 60, "0.0000000001"), testing::position(0, 120, "0.00000000005")}};

// The replayed calls: a mint of 30 over [-60, 60) at 102, a burn of 20 over [0, 120)
// at 104, and at 106 a burn of 1000 there, more than the ticks hold.
void record_calls() {
  const std::string mint = R"({"recipient": ")" + std::string(testing::kRecipient) +
                           R"(", "amount": "30", "tickLower": -60, "tickUpper": 60})";
  record<market_data::PoolCalls>(
      market_data::cached::kUniswapV3PoolCalls,
      market_data::cached::uniswap_v3_pool_calls(Asset{addr(kReplayedPoolHex)}, BlockNumberOrTimestamp{kStart},
                                                 BlockNumberOrTimestamp{kStop}, std::nullopt, std::nullopt),
      market_data::PoolCalls{row(102, 3, "mint", mint),
                             row(104, 1, "burn", R"({"amount": "20", "tickLower": 0, "tickUpper": 120})"),
                             row(106, 0, "burn", R"({"amount": "1000", "tickLower": 0, "tickUpper": 120})")});
}

sim::Result<Simulator> backtest() {
  const std::string document = R"({"version": "1.0.0",
      "common": {"block_number_start": 100, "block_number_end": 108, "numeraire": "USDC", "block_step_metrics": 1},
      "backtest_environment": {"protocols_to_replay": {"uniswap_v3": {"pools": [
          {"pool_name": "real", "address": "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"}]}}},
      "spot": {"spot_list": [{"name": "WETH/USDC", "custom": {"timestamps": [0], "path": [1800]}}]}})";
  auto config = config::ConfigFile::from_json(document);
  if (!config) return std::unexpected(sim::ErrorReport::msg(config.error().text()));
  auto simulator =
      build_simulator(config->config, {.factories = {std::make_shared<UniswapV3Factory>()}, .market_data = [] {
                                         return std::expected<market_data::TessarulDataSource, ErrorChain>(
                                             testing::process_market_data());
                                       }});
  if (!simulator) return std::unexpected(std::move(simulator.error().report));
  return std::move(*simulator);
}

const uniswap_v3::UniswapV3State& pool(const Simulator& s) {
  const auto& state = revertible::protocol_state(s.shared_state.protocol_states,
                                                 core::IdentifierOrAddr(*core::Identifier::create("real")));
  return dynamic_cast<const uniswap_v3::UniswapV3ProtocolState&>(state).state();
}

// "tick gross net" of each initialised tick, and the active liquidity.
std::string ticks(const uniswap_v3::UniswapV3State& state) {
  const auto text = [](auto v) {
    const bool negative = v < 0;
    auto magnitude = static_cast<wideint::u128>(negative ? -v : v);
    std::string out;
    do {
      out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
      magnitude /= 10;
    } while (magnitude != 0);
    return (negative ? "-" : "") + out;
  };
  std::string out;
  for (const auto& [index, tick] : state.ticks.map)
    out += std::to_string(index) + " " + text(static_cast<wideint::i128>(tick.liquidity_gross)) + " " +
           text(tick.liquidity_net) + "; ";
  return out + "active " + text(static_cast<wideint::i128>(state.liquidity));
}

TEST(BacktestRun, ReplayedCallsMoveTheTicksAndAFailingBurnIsUndone) {
  ASSERT_TRUE(kPoolAtTheStart.record(testing::process_cache()));
  record_calls();
  auto& logs = kvq::testing::LogCapture::get();
  auto simulator = backtest();
  ASSERT_TRUE(simulator) << simulator.error().alternate();
  EXPECT_EQ(ticks(pool(*simulator)), "-60 100 100; 0 50 50; 60 100 -100; 120 50 -50; active 150");

  std::vector<std::string> after;  // the pool after each processed block
  std::optional<uniswap_v3::UniswapV3State> before_failure;
  logs.take();
  for (;;) {
    if (simulator->current_block == 106) before_failure = pool(*simulator);
    auto step = simulator->next();
    ASSERT_TRUE(step) << step.error().alternate();
    if (!*step) break;
    after.push_back(std::to_string((*step)->block) + ": " + ticks(pool(*simulator)));
    if ((*step)->block == 106) {
      ASSERT_TRUE(before_failure);
      const auto& now = pool(*simulator);
      EXPECT_EQ(now.ticks, before_failure->ticks);
      EXPECT_EQ(now.tick_bitmap, before_failure->tick_bitmap);
      EXPECT_EQ(now.positions, before_failure->positions);
      EXPECT_EQ(now.liquidity, before_failure->liquidity);
      EXPECT_EQ(now.slot0, before_failure->slot0);
    }
  }
  const std::string opened = "-60 100 100; 0 50 50; 60 100 -100; 120 50 -50; active 150";
  const std::string minted = "-60 130 130; 0 50 50; 60 130 -130; 120 50 -50; active 180";
  const std::string burnt = "-60 130 130; 0 30 30; 60 130 -130; 120 30 -30; active 160";
  EXPECT_EQ(after, (std::vector<std::string>{"100: " + opened, "101: " + opened, "102: " + minted, "103: " + minted,
                                             "104: " + burnt, "105: " + burnt, "106: " + burnt, "107: " + burnt,
                                             "108: " + burnt}));
  bool failed = false;
  for (const auto& line : logs.take())
    if (line.find("Error during transaction: ") != std::string::npos) {
      EXPECT_FALSE(failed) << "only the large burn fails: " << line;
      // The burn acts for the unknown account: a burn's owner is not in the data.
      EXPECT_NE(line.find("Transaction from " + sim::address_from_name("--unknown--").checksummed() +
                          " @ real could not be executed. Reverting to the previous block.: LS"),
                std::string::npos)
          << line;
      failed = true;
    }
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace kvq::engine
