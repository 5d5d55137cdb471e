// The chunked prefetch cache: the window rule, how updates spawn, collect and retry
// windows on a real runtime, its serialised form, and how a spot series takes a
// window.
#include "kvq/market_data/engine_access/prefetch_cache.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/forked_child.hpp"
#include "kvq/market_data/engine_access/extend_points.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(PrefetchWindow, NextWindowAndLookAhead) {
  struct Case {
    const char* what;
    bool ignore_past;
    std::uint64_t chunk, cached_up_to;
    std::optional<std::uint64_t> stop;
    std::uint64_t block;
    std::optional<BlockWindow> window;
  };
  const Case cases[] = {
      {"first window", true, 50, 100, 500, 100, BlockWindow{100, 150}},
      {"cut after the stop block", false, 50, 480, 500, 480, BlockWindow{480, 501}},
      {"stop block already delivered", false, 50, 501, 500, 501, std::nullopt},
      {"simulation ahead, past ignored", true, 50, 200, std::nullopt, 300, BlockWindow{300, 350}},
      {"simulation ahead, gap fetched", false, 50, 200, std::nullopt, 300, BlockWindow{200, 350}},
      {"simulation behind", true, 50, 200, std::nullopt, 150, BlockWindow{200, 250}},
      {"reach saturates", false, 100, kMax - 10, std::nullopt, 0, BlockWindow{kMax - 10, kMax}},
      {"stop block at the top", false, 100, kMax - 10, kMax, 0, BlockWindow{kMax - 10, kMax}},
      {"zero chunk", false, 0, 7, std::nullopt, 7, std::nullopt},
      {"past the stop block, ignoring the past", true, 50, 501, 500, 600, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_window({c.ignore_past, c.chunk, 0}, c.cached_up_to, c.stop, c.block), c.window) << c.what;
  }

  const WindowRule rule{false, 50, 100};
  EXPECT_FALSE(within_look_ahead(rule, 1000, 899));
  EXPECT_TRUE(within_look_ahead(rule, 1000, 900));
  EXPECT_TRUE(within_look_ahead(rule, kMax, kMax - 1));
}

// A fetcher whose items are the first and last block of the window asked for; a
// script shared with the test can hold a fetch, fail it or make it throw.
struct Script {
  // Opens the gate; the held fetches go on.
  void release() {
    if (!gate.try_wait()) gate.count_down();
  }

  bool gated = false;
  std::latch gate{1};
  std::atomic<int> at_gate{0};  // fetches held at the gate, notified as each arrives
  int failures = 0;
  bool throws = false;
  std::mutex mutex;
  std::vector<BlockWindow> asked;
};

struct WindowFetcher {
  using Item = std::uint64_t;

  std::expected<std::vector<Item>, sim::SimulatorError> fetch(std::uint64_t start, std::uint64_t end) const {
    if (script == nullptr) return std::vector<Item>{start, end - 1};
    if (script->gated) {
      ++script->at_gate;
      script->at_gate.notify_all();
      script->gate.wait();
    }
    const std::lock_guard lock(script->mutex);
    script->asked.push_back({start, end});
    if (script->throws) throw std::runtime_error("fetcher broke");
    if (script->failures > 0) {
      --script->failures;
      return std::unexpected(sim::SimulatorError::generic("Failed to send request"));
    }
    return std::vector<Item>{start, end - 1};
  }

  static constexpr auto serial() {
    return serial::record<WindowFetcher>("Fetcher", serial::field("pool", &WindowFetcher::pool));
  }

  std::string pool;
  std::shared_ptr<Script> script;  // not written
};

using Windows = std::expected<std::optional<std::vector<std::uint64_t>>, sim::SimulatorError>;

// "none", "first..last" of a window, or the error's text.
std::string show(const Windows& w) {
  if (!w) return w.error().to_string();
  if (!*w) return "none";
  return std::to_string((*w)->front()) + ".." + std::to_string((*w)->back());
}

class PrefetchCache : public ::testing::Test {
 protected:
  // A held fetch must end before the runtime's workers are joined.
  ~PrefetchCache() override { script_->release(); }

  Cache<WindowFetcher> start(std::uint64_t first, std::optional<std::uint64_t> stop, std::uint64_t max_cache = 1000) {
    return Cache<WindowFetcher>::start(std::make_shared<const WindowFetcher>(WindowFetcher{"pool", script_}), 100,
                                       max_cache, false, first, stop, runtime_);
  }

  // Waits until the running task has ended, however long its worker takes to run it.
  static void wait_finished(const Cache<WindowFetcher>& cache) {
    while (!cache.current_task->handle.is_finished()) std::this_thread::yield();
  }

  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  StateRuntime runtime_{std::make_shared<AsyncRuntime>(2)};
};

TEST_F(PrefetchCache, WindowsAreCollectedOnlyWhenReachedAndTheNextIsSpawnedAfterwards) {
  script_->gated = true;
  auto cache = start(1000, std::nullopt);
  ASSERT_TRUE(cache.current_task);
  EXPECT_EQ(cache.current_task->start_block, 1000u);
  EXPECT_EQ(cache.current_task->stop_block, 1100u);

  // Below the window and still running: nothing is collected, nothing else spawned.
  EXPECT_EQ(show(cache.update(std::nullopt, 990, runtime_)), "none");
  script_->release();
  wait_finished(cache);
  // Finished early: still not handed over before the simulation reaches it, and no
  // window beyond it starts meanwhile.
  EXPECT_EQ(show(cache.update(std::nullopt, 991, runtime_)), "none");
  EXPECT_EQ(cache.cached_up_to, 1000u);
  EXPECT_EQ(cache.current_task->start_block, 1000u);
  EXPECT_EQ(show(cache.update(std::nullopt, 1000, runtime_)), "1000..1099");
  EXPECT_EQ(cache.cached_up_to, 1100u);
  EXPECT_FALSE(cache.current_task);

  // The next update spawns the next window; reaching it waits for it.
  EXPECT_EQ(show(cache.update(std::nullopt, 1001, runtime_)), "none");
  EXPECT_EQ(show(cache.update(std::nullopt, 1100, runtime_)), "1100..1199");
  EXPECT_EQ(cache.cached_up_to, 1200u);
}

TEST_F(PrefetchCache, LookAheadStopBlockAndFailuresDecideWhatIsFetched) {
  auto cache = start(1000, 1150, 50);
  EXPECT_EQ(show(cache.update(1150, 1000, runtime_)), "1000..1099");
  // 1100 is beyond 1000 + 50: idle, nothing spawned.
  EXPECT_EQ(show(cache.update(1150, 1000, runtime_)), "none");
  EXPECT_FALSE(cache.current_task);

  // A failed window is reported once and fetched again by the next update.
  script_->failures = 1;
  const auto failed = cache.update(1150, 1100, runtime_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Generic error: Failed to send request");
  EXPECT_EQ(cache.cached_up_to, 1100u);
  EXPECT_FALSE(cache.current_task);
  EXPECT_EQ(show(cache.update(1150, 1100, runtime_)), "1100..1150");

  // Everything up to the stop block is delivered: no more windows.
  EXPECT_EQ(cache.cached_up_to, 1151u);
  EXPECT_EQ(show(cache.update(1150, 1150, runtime_)), "none");
  EXPECT_FALSE(cache.current_task);
  const std::lock_guard lock(script_->mutex);
  EXPECT_EQ(script_->asked, (std::vector<BlockWindow>{{1000, 1100}, {1100, 1151}, {1100, 1151}}));
}

TEST_F(PrefetchCache, TaskThatThrowsIsAnAsyncError) {
  script_->throws = true;
  auto cache = start(0, std::nullopt);
  const auto failed = cache.update(std::nullopt, 0, runtime_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), sim::SimulatorError::Kind::Async);
  EXPECT_EQ(failed.error().to_string(), "Async: task failed: fetcher broke");
  EXPECT_EQ(cache.cached_up_to, 0u);
}

// A window the parent was still fetching when it forked is fetched again in the child,
// on the child's own workers, and handed over there as in the parent; waiting for the
// parent's fetch used to hang the child.
// The parent forks with one worker, held at the gate: a thread forked inside the
// allocator would leave the child's allocator locked for good in a sanitizer build,
// whose runtime takes no lock around a fork. So no fixture with idle workers either.
TEST(PrefetchCacheFork, AForkedChildFetchesAgainTheWindowItsParentHadNotFinished) {
  const auto script = std::make_shared<Script>();
  script->gated = true;
  const StateRuntime one_worker{std::make_shared<AsyncRuntime>(1)};
  auto cache = Cache<WindowFetcher>::start(std::make_shared<const WindowFetcher>(WindowFetcher{"pool", script}), 100,
                                           1000, false, 1000, std::nullopt, one_worker);
  script->at_gate.wait(0);
  const std::string child = kvq::test::run_in_forked_child([&] {
    script->release();  // the child's copy: the parent's fetch stays held at its gate
    std::string report = show(cache.update(std::nullopt, 1000, one_worker));
    const std::lock_guard lock(script->mutex);
    for (const BlockWindow& w : script->asked) report += fmt::format(" asked {}..{}", w.start, w.stop);
    return report;
  });
  script->release();
  EXPECT_EQ(child, "1000..1099 asked 1000..1100");
  EXPECT_EQ(show(cache.update(std::nullopt, 1000, one_worker)), "1000..1099");
}

TEST_F(PrefetchCache, SerialisedFormRoundTripsWithoutTheRunningTask) {
  script_->gated = true;
  auto cache = start(17000000, std::nullopt);
  cache.ignore_past = true;
  const std::string json =
      R"({"ignore_past":true,"chunk_size":100,"max_cache":1000,"cached_up_to":17000000,"gen":{"pool":"pool"}})";
  EXPECT_EQ(serial::to_json(cache), json);

  for (const std::string& text : {json, std::string(R"([true,100,1000,17000000,["pool"]])"),
                                  std::string(R"({"other":1,"gen":{"pool":"pool"},"cached_up_to":17000000,)"
                                              R"("max_cache":1000,"chunk_size":100,"ignore_past":true})")}) {
    const auto read = serial::from_json<Cache<WindowFetcher>>(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_FALSE(read->current_task);
    EXPECT_EQ(serial::to_json(*read), json);
  }
  // A copy is idle too.
  const Cache<WindowFetcher> copy = cache;
  EXPECT_FALSE(copy.current_task);
  EXPECT_EQ(copy.gen, cache.gen);

  struct Case {
    const char* json;
    const char* error;
  };
  const Case refused[] = {
      {R"([true,100,1000,17000000])", "invalid length 4, expected struct Cache with 5 elements at line 1 column 24"},
      {R"({"ignore_past":true,"chunk_size":100,"max_cache":1000,"gen":{"pool":"p"}})",
       "missing field `cached_up_to` at line 1 column 73"},
      {R"("Cache")", "invalid type: string \"Cache\", expected struct Cache at line 1 column 7"},
  };
  for (const auto& c : refused) {
    const auto read = serial::from_json<Cache<WindowFetcher>>(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().text(), c.error);
  }
}

struct Point {
  std::uint64_t block_number;
  char tag;
  friend bool operator==(const Point&, const Point&) = default;
};

TEST(ExtendPoints, KeepsOnePointPerBlockInBlockOrder) {
  std::vector<Point> series{{10, 'a'}, {12, 'b'}};
  extend_points(series, {{12, 'c'}, {13, 'd'}, {13, 'e'}, {15, 'f'}});
  EXPECT_EQ(series, (std::vector<Point>{{10, 'a'}, {12, 'b'}, {13, 'd'}, {15, 'f'}}));

  std::vector<Point> unordered;
  extend_points(unordered, {{30, 'a'}, {5, 'b'}, {30, 'c'}, {5, 'd'}, {7, 'e'}});
  EXPECT_EQ(unordered, (std::vector<Point>{{5, 'b'}, {7, 'e'}, {30, 'a'}}));
}

}  // namespace
}  // namespace kvq::market_data
