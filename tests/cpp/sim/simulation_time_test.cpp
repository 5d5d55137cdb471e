// The clock on both providers: timestamps of blocks, blocks of timestamps, the
// fallbacks, the end test, the choice of the next block, and the clock built from a
// configured period through a fake block source.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/simulation_period.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/simulation_time_codec.hpp"
#include "sim/utc_text.hpp"

namespace {

using namespace kvq::sim;
using namespace std::chrono_literals;

// Stands for the end of an open period: no block number comes after it, so sums that would pass it
// stay at this value.
constexpr std::uint64_t kMaxBlock = std::numeric_limits<std::uint64_t>::max();

using kvq::test::at;

// Turns a result into one string, "!" marking an error, so that a table can list values and
// failures in one column. The choice has to be made with if constexpr, because std::to_string does
// not accept an instant and that branch would not compile for it.
template <class T>
std::string show(const std::expected<T, SimulatorError>& r) {
  if (!r) return "!" + r.error().to_string();
  if constexpr (std::is_same_v<T, UtcTime>)
    return to_rfc3339(*r);
  else
    return std::to_string(*r);
}

// Blocks 1000..1010 without 1005, 13 s apart (not 12, so that a listed timestamp
// and an extrapolated one differ): 1000 at 00:00:00, 1004 at 00:00:52, 1006 at
// 00:01:18, 1010 at 00:02:10.
std::vector<BlockInfo> listed_blocks() {
  std::vector<BlockInfo> rows;
  // Eleven numbers less the gap make ten rows, the "listed(10)" of the period tests. The cast to
  // int keeps the duration arithmetic signed.
  for (std::uint64_t n = 1000; n <= 1010; ++n)
    if (n != 1005) rows.push_back({n, at("2023-01-01T00:00:00Z") + 13s * static_cast<int>(n - 1000)});
  return rows;
}

const SimulationTime kSimulatedFromZero{0, std::nullopt, SimulationBlockProvider{}};
const SimulationTime kHistorical{1000, 1010, TessarulBlockProvider{listed_blocks()}};
// Without any listed block to count from, this clock dates blocks by the simulated rule, as the
// "empty list" cases show.
const SimulationTime kEmptyBlockList{0, std::nullopt, TessarulBlockProvider{}};

// Shared by both directions: dating a block before the list and finding the block of an instant
// before it fail with the same text.
constexpr std::string_view kUnderRange = "!Cannot retrieve block info before first known block";

// Simulated block n lies 12 s times n after 2015-07-30T15:26:13Z, so block 300 is one hour later.
// With a list, a listed block has its own time, and any other is dated 12 s per block from the
// nearest listed block before it: 1005 is 00:00:52 + 12 s = 00:01:04, and 1012 is 00:02:10 + 24 s
// = 00:02:34.
TEST(SimulationTime, TimestampOfBlock) {
  struct Case {
    const char* name;
    // Held by reference, so the clock must outlive the table; the ones used here are
    // namespace-scope constants.
    const SimulationTime& time;
    std::uint64_t block;
    std::string_view tried;     // try_timestamp_at
    // Where the lookup fails, this is the instant of the first block instead: genesis, or the
    // first listed block.
    std::string_view fallback;  // timestamp_at
  };
  // Kept in a named string because the table stores only a view of it. Block 648758505 falls at
  // 23:47:13, and 12 s more would pass the last instant that can be represented.
  const std::string past_2262 =
      "!Generic error: Cannot date block 648758506: it would fall after 2262-04-11T23:47:16.854775807Z";
  const Case cases[] = {
      {"genesis", kSimulatedFromZero, 0, "2015-07-30T15:26:13Z", "2015-07-30T15:26:13Z"},
      {"simulated block 1", kSimulatedFromZero, 1, "2015-07-30T15:26:25Z", "2015-07-30T15:26:25Z"},
      {"simulated block 300", kSimulatedFromZero, 300, "2015-07-30T16:26:13Z", "2015-07-30T16:26:13Z"},
      {"last datable simulated block", kSimulatedFromZero, 648'758'505, "2262-04-11T23:47:13Z", "2262-04-11T23:47:13Z"},
      {"simulated past 2262", kSimulatedFromZero, 648'758'506, past_2262, "2015-07-30T15:26:13Z"},
      {"simulated 2^31", kSimulatedFromZero, 2'147'483'648,
       "!Generic error: Cannot date block 2147483648: it would fall after 2262-04-11T23:47:16.854775807Z",
       "2015-07-30T15:26:13Z"},
      {"simulated largest block", kSimulatedFromZero, kMaxBlock,
       "!Generic error: Cannot date block 18446744073709551615: it would fall after 2262-04-11T23:47:16.854775807Z",
       "2015-07-30T15:26:13Z"},
      {"first listed", kHistorical, 1000, "2023-01-01T00:00:00Z", "2023-01-01T00:00:00Z"},
      {"listed", kHistorical, 1004, "2023-01-01T00:00:52Z", "2023-01-01T00:00:52Z"},
      {"gap: 12 s after the block before", kHistorical, 1005, "2023-01-01T00:01:04Z", "2023-01-01T00:01:04Z"},
      {"listed after the gap", kHistorical, 1006, "2023-01-01T00:01:18Z", "2023-01-01T00:01:18Z"},
      {"last listed", kHistorical, 1010, "2023-01-01T00:02:10Z", "2023-01-01T00:02:10Z"},
      {"past the list", kHistorical, 1012, "2023-01-01T00:02:34Z", "2023-01-01T00:02:34Z"},
      {"before the list", kHistorical, 999, kUnderRange, "2023-01-01T00:00:00Z"},
      {"block 0 before the list", kHistorical, 0, kUnderRange, "2023-01-01T00:00:00Z"},
      {"2^31 past the list", kHistorical, 1010 + (std::uint64_t{1} << 31),
       "!Generic error: Cannot date block 2147484658: it would fall after 2262-04-11T23:47:16.854775807Z",
       "2023-01-01T00:00:00Z"},
      {"empty list: genesis", kEmptyBlockList, 0, "2015-07-30T15:26:13Z", "2015-07-30T15:26:13Z"},
      {"empty list: block 300", kEmptyBlockList, 300, "2015-07-30T16:26:13Z", "2015-07-30T16:26:13Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.time.try_timestamp_at(c.block)), c.tried) << c.name;
    EXPECT_EQ(to_rfc3339(c.time.timestamp_at(c.block)), c.fallback) << c.name;
    // A reading is a clock paired with a block, and has to agree with asking the clock itself.
    EXPECT_EQ(ClockReading(c.time, c.block).timestamp(), c.time.timestamp_at(c.block)) << c.name;
  }
}

// The fallback of timestamp_at needs a first listed block. An empty list has none, so a block that
// cannot be dated ends in a panic, whereas the simulated clock returns genesis for the same
// number.
TEST(SimulationTime, UndatableBlockOfAnEmptyListStops) {
  EXPECT_EQ(show(kEmptyBlockList.try_timestamp_at(648'758'506)),
            std::string("!Generic error: Cannot date block 648758506: "
                        "it would fall after "
                        "2262-04-11T23:47:16.854775807Z"));
  try {
    (void)kEmptyBlockList.timestamp_at(648'758'506);
    // Reached only if the call returns normally, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "no stop";
  } catch (const kvq::Panic& p) {
    EXPECT_STREQ(p.what(), "Cannot get the timestamp at the first block");
  }
}

// The answer is the last block at or before the instant. Inside the list no blocks are made up:
// 00:01:17.999 gives 1004, though timestamp_at would date 1005 at 00:01:04. Past the list 12 s
// count as one block, rounded down: 23.999 s after block 1010 gives 1011 and 30 s gives 1012. An
// instant before genesis gives block 0, but one before a list is an error, which block_at_or_first
// replaces with the first listed block.
TEST(SimulationTime, BlockOfTimestamp) {
  struct Case {
    const char* name;
    const SimulationTime& time;
    std::string_view instant;
    std::string_view block;  // block_at_timestamp
    std::uint64_t or_first;  // block_at_or_first
  };
  // The list ends one below the largest number, and 24 s later would be two blocks on, one more
  // than fits; the result is held at the largest block.
  const SimulationTime near_end{0, std::nullopt, TessarulBlockProvider{{{kMaxBlock - 1, at("2023-01-01T00:00:00Z")}}}};
  const Case cases[] = {
      {"genesis", kSimulatedFromZero, "2015-07-30T15:26:13Z", "0", 0},
      {"just before block 1", kSimulatedFromZero, "2015-07-30T15:26:24.999Z", "0", 0},
      {"block 1", kSimulatedFromZero, "2015-07-30T15:26:25Z", "1", 1},
      {"block 300", kSimulatedFromZero, "2015-07-30T16:26:13Z", "300", 300},
      {"half a second before genesis", kSimulatedFromZero, "2015-07-30T15:26:12.5Z", "0", 0},
      {"long before genesis", kSimulatedFromZero, "1677-09-21T00:12:43.145224192Z", "0", 0},
      {"sub-millisecond parts dropped", kSimulatedFromZero, "2015-07-30T15:26:24.999999999Z", "0", 0},
      {"last instant", kSimulatedFromZero, "2262-04-11T23:47:16.854775807Z", "648758505", 648'758'505},
      {"first listed", kHistorical, "2023-01-01T00:00:00Z", "1000", 1000},
      {"listed", kHistorical, "2023-01-01T00:00:52Z", "1004", 1004},
      {"between listed blocks", kHistorical, "2023-01-01T00:00:30Z", "1002", 1002},
      {"in the gap", kHistorical, "2023-01-01T00:01:17.999Z", "1004", 1004},
      {"last listed", kHistorical, "2023-01-01T00:02:10Z", "1010", 1010},
      {"23.999 s past the list", kHistorical, "2023-01-01T00:02:33.999Z", "1011", 1011},
      {"30 s past the list", kHistorical, "2023-01-01T00:02:40Z", "1012", 1012},
      {"before the list", kHistorical, "2022-12-31T23:59:59.999999999Z", kUnderRange, 1000},
      {"past the list, saturating", near_end, "2023-01-01T00:00:24Z", "18446744073709551615", kMaxBlock},
      {"empty list: block 1", kEmptyBlockList, "2015-07-30T15:26:25Z", "1", 1},
      {"empty list: before genesis", kEmptyBlockList, "2000-01-01T00:00:00Z", "0", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.time.block_at_timestamp(at(c.instant))), c.block) << c.name;
    EXPECT_EQ(c.time.block_at_or_first(at(c.instant)), c.or_first) << c.name;
  }
}

TEST(SimulationTime, ElapsedSinceStart) {
  const SimulationTime simulated{100, std::nullopt, SimulationBlockProvider{}};
  // 100 blocks of 12 s are 20 minutes after genesis.
  EXPECT_EQ(simulated.start_timestamp(), at("2015-07-30T15:46:13Z"));
  EXPECT_EQ(simulated.elapsed_since_start(100), 0s);
  EXPECT_EQ(simulated.elapsed_since_start(130), 360s);
  // A simulated block before the start can still be dated, so the elapsed time is negative, unlike
  // block 999 of the listed clock below.
  EXPECT_EQ(simulated.elapsed_since_start(99), -12s);
  EXPECT_EQ(kHistorical.elapsed_since_start(1000), 0s);
  EXPECT_EQ(kHistorical.elapsed_since_start(1005), 64s);
  EXPECT_EQ(kHistorical.elapsed_since_start(999), 0s);  // falls back to the first listed block
  // From the first instant to past the last one: the difference is held to the largest duration.
  const SimulationTime wide{0, std::nullopt, TessarulBlockProvider{{{0, UtcTime{UtcDuration::min()}}}}};
  // The block is 1,537,228,672 times 12 s = 18,446,744,064 s after the start, nearly twice what
  // the duration type can hold, yet its own timestamp is still in range. Only the subtraction
  // would overflow.
  EXPECT_EQ(wide.elapsed_since_start(1'537'228'672), UtcDuration::max());
}

// The stop block belongs to the period: with stop 100, block 100 is not finished and 101 is. An
// open period finishes only at the largest block number.
TEST(SimulationTime, IsFinished) {
  const SimulationTime stop_100{0, 100, SimulationBlockProvider{}};
  const SimulationTime stop_last{0, kMaxBlock, SimulationBlockProvider{}};
  struct Case {
    const SimulationTime& time;
    std::uint64_t block;
    bool finished;
  };
  const Case cases[] = {
      {stop_100, 0, false},
      {stop_100, 100, false},
      {stop_100, 101, true},
      {stop_100, kMaxBlock, true},
      {kSimulatedFromZero, 1'000'000, false},
      {kSimulatedFromZero, kMaxBlock - 1, false},
      {kSimulatedFromZero, kMaxBlock, true},
      // No block lies after the largest one to end at: its period is the open one.
      {stop_last, kMaxBlock - 1, false},
      {stop_last, kMaxBlock, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.time.is_finished(c.block), c.finished) << c.block;
    EXPECT_EQ(ClockReading(c.time, c.block).is_finished(), c.finished) << c.block;
  }
}

TEST(NextBlock, MinimumAndCap) {
  // An absent value means no wish, so the other one wins. std::min on the optionals would do the
  // opposite, since std::nullopt compares below every value.
  EXPECT_EQ(min_optional_block(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(min_optional_block(5, std::nullopt), 5u);
  EXPECT_EQ(min_optional_block(std::nullopt, 5), 5u);
  EXPECT_EQ(min_optional_block(7, 5), 5u);

  const SimulationTime stop_300{0, 300, SimulationBlockProvider{}};
  const SimulationTime stop_last{0, kMaxBlock, SimulationBlockProvider{}};
  struct Case {
    // The block asked for next, or nothing when there is no particular one to go to.
    NextBlock wish;
    const SimulationTime& time;
    std::uint64_t next;
  };
  // A wish is capped at the block after the stop, the first for which is_finished holds: with stop
  // 300, a wish for 500 gives 301, and so does no wish at all. Landing there is what lets the run
  // end. A wish inside the period is kept.
  const Case cases[] = {
      {500, stop_300, 301},
      {200, stop_300, 200},
      {301, stop_300, 301},
      {std::nullopt, stop_300, 301},
      {std::nullopt, kSimulatedFromZero, kMaxBlock},
      {42, kSimulatedFromZero, 42},
      {std::nullopt, stop_last, kMaxBlock},  // stop block + 1 saturates
  };
  for (const Case& c : cases) EXPECT_EQ(cap_next_block(c.wish, c.time), c.next);
}

// Hands out a fixed list (or a failure) and remembers every request.
class FakeBlockSource final : public BlockSource {
 public:
  explicit FakeBlockSource(Result<std::vector<BlockInfo>> answer) : answer_(std::move(answer)) {}

  // The bounds are recorded but not applied: the answer is the same whatever was asked. This is
  // why a period from block 0 can still end up with the list of blocks 1000 to 1010.
  Result<std::vector<BlockInfo>> blocks_between(const BlockOrTimestamp& begin,
                                                const std::optional<BlockOrTimestamp>& end) override {
    // Recorded before the answer is given, so a call that fails is remembered too. The form is
    // "999..1010", with "none" for an open end.
    calls_.push_back(bound(begin) + ".." + (end ? bound(*end) : "none"));
    return answer_;
  }

  // A reference into the source, valid only while the source lives.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  static std::string bound(const BlockOrTimestamp& b) {
    if (const auto* n = std::get_if<std::uint64_t>(&b)) return std::to_string(*n);
    return to_rfc3339(std::get<UtcTime>(b));
  }

  Result<std::vector<BlockInfo>> answer_;
  std::vector<std::string> calls_;
};

// Shows only how many blocks are listed; the tests that care about the blocks themselves compare
// the cache.
std::string summary(const SimulationTime& t) {
  const auto* listed = std::get_if<TessarulBlockProvider>(&t.block_provider);
  return std::to_string(t.start_block) + ".." + (t.stop_block ? std::to_string(*t.stop_block) : "none") +
         (listed ? " listed(" + std::to_string(listed->cache.size()) + ")" : " simulated");
}

// A block range reads the list whether or not it is a backtest, and from one block before its
// start, so 1000 asks for 999. A timestamp range reads it only for a backtest and passes its
// bounds unchanged; the returned list then turns them into blocks: 00:00:30 gives 1002 and
// 00:02:40 gives 1012. Otherwise the simulated rule applies, where 12 s after genesis is block 1.
TEST(SimulationPeriod, FromPeriod) {
  struct Case {
    const char* name;
    SimulationPeriod period;
    // The requests expected at the source, in order; empty when it must not be asked.
    std::vector<std::string> calls;
    std::string clock;
  };
  const Case cases[] = {
      {"blocks, simulation", {BlockRange{1000, 1010}, false}, {"999..1010"}, "1000..1010 listed(10)"},
      {"blocks, backtest", {BlockRange{1000, 1010}, true}, {"999..1010"}, "1000..1010 listed(10)"},
      // Block 0 has no block before it: the list is read from block 0.
      {"blocks from 0", {BlockRange{0, 10}, true}, {"0..10"}, "0..10 listed(10)"},
      {"blocks, open-ended", {BlockRange{1000, std::nullopt}, false}, {"999..none"}, "1000..none listed(10)"},
      {"timestamps, simulation: no market data",
       {TimestampRange{at("2015-07-30T15:26:25Z"), at("2015-07-30T16:26:13Z")}, false},
       {},
       "1..300 simulated"},
      {"timestamps, simulation, open-ended",
       {TimestampRange{at("2015-07-30T15:26:24.999Z"), std::nullopt}, false},
       {},
       "0..none simulated"},
      {"timestamps, backtest",
       {TimestampRange{at("2023-01-01T00:00:30Z"), at("2023-01-01T00:02:40Z")}, true},
       {"2023-01-01T00:00:30Z..2023-01-01T00:02:40Z"},
       "1002..1012 listed(10)"},
      {"timestamps, backtest, start before the list",
       {TimestampRange{at("2022-12-31T23:00:00Z"), at("2023-01-01T00:01:00Z")}, true},
       {"2022-12-31T23:00:00Z..2023-01-01T00:01:00Z"},
       "1000..1004 listed(10)"},
  };
  for (const Case& c : cases) {
    // A new source for each case, as the recorded calls would otherwise add up.
    FakeBlockSource source(listed_blocks());
    const auto clock = from_period(c.period, source);
    ASSERT_TRUE(clock) << c.name << ": " << clock.error().alternate();
    EXPECT_EQ(summary(*clock), c.clock) << c.name;
    EXPECT_EQ(source.calls(), c.calls) << c.name;
    // Without a call the clock has the simulated provider, and std::get for the listed one would
    // throw.
    if (!c.calls.empty()) {
      EXPECT_EQ(std::get<TessarulBlockProvider>(clock->block_provider).cache, listed_blocks()) << c.name;
    }
  }
}

TEST(SimulationPeriod, FailedReadIsTheError) {
  FakeBlockSource source(std::unexpected(ErrorReport(SimulatorError::tessarul("connection refused"))));
  const auto clock = from_period({BlockRange{1000, 1010}, true}, source);
  ASSERT_FALSE(clock);
  // The alternate text puts the step that failed first and the cause after it.
  EXPECT_EQ(clock.error().alternate(),
            "Cannot read the blocks of the simulation period: Tessarul error: connection refused");
  // The added context must not hide the original error: callers can still reach it and tell its
  // kind. The null check has to stop the test before the pointer is used below.
  ASSERT_NE(clock.error().simulator_error(), nullptr);
  EXPECT_EQ(clock.error().simulator_error()->kind(), SimulatorError::Kind::Tessarul);
}

TEST(SimulationPeriod, ABlockListOutOfOrderIsRefusedWhereItEnters) {
  const UtcTime t0 = at("2023-01-01T00:00:00Z");
  struct Case {
    std::vector<BlockInfo> blocks;
    std::string error;  // empty: accepted
  };
  // Numbers must rise strictly but may have gaps, and times may repeat: blocks 2 and 4 at the same
  // instant are accepted, block 2 twice is not. The message names the offending entry first and
  // then the one it follows.
  const std::vector<Case> cases{
      {{{1, t0}, {2, t0 + 12s}, {4, t0 + 12s}}, ""},
      {{{1, t0}, {3, t0 + 24s}, {2, t0 + 12s}},
       "Block list out of order: block 2 at 2023-01-01T00:00:12Z follows block 3 at 2023-01-01T00:00:24Z (blocks "
       "must be listed by ascending number, each once, with times that never decrease)"},
      {{{1, t0}, {2, t0 + 12s}, {2, t0 + 12s}},
       "Block list out of order: block 2 at 2023-01-01T00:00:12Z follows block 2 at 2023-01-01T00:00:12Z (blocks "
       "must be listed by ascending number, each once, with times that never decrease)"},
      {{{1, t0 + 12s}, {2, t0}},
       "Block list out of order: block 2 at 2023-01-01T00:00:00Z follows block 1 at 2023-01-01T00:00:12Z (blocks "
       "must be listed by ascending number, each once, with times that never decrease)"},
  };
  for (const Case& c : cases) {
    FakeBlockSource source(c.blocks);
    const auto clock = from_period({BlockRange{2, 4}, true}, source);
    // The period adds the same context in front as for a failed read, so the bare list error is
    // only the end of the text.
    EXPECT_EQ(clock ? std::string() : clock.error().alternate(),
              c.error.empty() ? c.error : "Cannot read the blocks of the simulation period: " + c.error);
    // A saved clock holding the list is refused the same way.
    const SimulationTime saved{2, 4, TessarulBlockProvider{c.blocks}};
    // Writing does not check the order, so a disordered list reaches the document and is refused
    // on reading.
    auto read = kvq::serial::from_json<SimulationTime>(*kvq::serial::to_json(saved));
    EXPECT_EQ(read ? std::string() : read.error().text().substr(0, c.error.size()), c.error);
  }
}

// A start before the list falls back to the first listed block, but a stop before it has no
// fallback. It would lie ahead of the start, so building the clock panics instead of returning an
// error.
TEST(SimulationPeriod, StopBeforeTheListStops) {
  FakeBlockSource source(listed_blocks());
  const SimulationPeriod period{TimestampRange{at("2022-12-01T00:00:00Z"), at("2022-12-02T00:00:00Z")}, true};
  try {
    (void)from_period(period, source);
    ADD_FAILURE() << "no stop";
  } catch (const kvq::Panic& p) {
    EXPECT_STREQ(p.what(), "Cannot get the stop block");
  }
}

}  // namespace
