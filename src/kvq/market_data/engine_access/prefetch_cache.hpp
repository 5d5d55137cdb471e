#pragma once
// `Cache`: the chunked prefetch state of one block-indexed historical series. It is
// not the on-disk cache of market-data answers (cache/, the record/replay files): it
// holds where the next window starts, the window rule, the fetcher of one window
// (`gen`) and the running fetch. It cuts the block axis into windows, fetches the
// next window in a background task on the simulator runtime while the simulation
// runs, and hands each window's items to its owner exactly once: when the simulation
// reaches the window (waiting for the task then) or as soon as the task has
// finished. It never keeps the items itself.
//
// The cache lives on the simulation thread and has no lock: only that thread
// spawns, checks and joins its task, and at most one task runs per cache. The task
// holds its own reference to the fetcher; dropping the cache detaches the task.
//
// Its record is "Cache" with `ignore_past`, `chunk_size`, `max_cache`,
// `cached_up_to` and `gen` (the fetcher's own form); the running task is never
// written, and a cache read back is idle. Nothing more is needed to fetch the same
// windows after a restore: a task outlives its update only while the block is below
// `cached_up_to`, so its window is the one an update at any block up to
// `cached_up_to` spawns again. The same holds in a forked child for a task its parent
// had not finished: it is dropped, and its window fetched again.
#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kvq/market_data/engine_access/prefetch_window.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

// Fetches the items of the blocks [start, end), in block order (the query bounds are
// start .. end - 1).
template <class F>
concept ChunkFetcher = requires(const F& fetcher, std::uint64_t start, std::uint64_t end) {
  typename F::Item;
  { fetcher.fetch(start, end) } -> std::same_as<std::expected<std::vector<typename F::Item>, sim::SimulatorError>>;
};

// The `gen` member's form: the fetcher's own, read into a new shared fetcher.
template <class F>
struct SharedFetcherCodec {
  static std::expected<std::shared_ptr<const F>, serial::Error> read(serial::Reader& r) {
    auto fetcher = serial::Codec<F>::read(r);
    if (!fetcher) return std::unexpected(std::move(fetcher.error()));
    return std::make_shared<const F>(std::move(*fetcher));
  }
  static serial::Value write(const std::shared_ptr<const F>& fetcher, const serial::WriteContext& w) {
    return serial::Codec<F>::write(*fetcher, w);
  }
};

template <ChunkFetcher Fetcher>
class Cache {
 public:
  using Items = std::vector<typename Fetcher::Item>;
  using FetchResult = std::expected<Items, sim::SimulatorError>;

  // The running fetch of the blocks [start_block, stop_block).
  struct Task {
    std::uint64_t start_block = 0;
    std::uint64_t stop_block = 0;
    JoinHandle<FetchResult> handle;
  };

  Cache() = default;
  // A copy is idle: the running task stays with the original.
  Cache(const Cache& other)
      : ignore_past(other.ignore_past),
        chunk_size(other.chunk_size),
        max_cache(other.max_cache),
        cached_up_to(other.cached_up_to),
        gen(other.gen) {}
  Cache& operator=(const Cache& other) {
    if (this != &other) *this = Cache(other);
    return *this;
  }
  Cache(Cache&&) noexcept = default;
  Cache& operator=(Cache&&) noexcept = default;
  ~Cache() = default;

  // Idle at `cached_up_to` = `first_block`, then spawns the first window (without
  // waiting for it).
  static Cache start(std::shared_ptr<const Fetcher> gen, std::uint64_t chunk_size, std::uint64_t max_cache,
                     bool ignore_past, std::uint64_t first_block, std::optional<std::uint64_t> stop_block,
                     const StateRuntime& runtime) {
    Cache cache;
    cache.ignore_past = ignore_past;
    cache.chunk_size = chunk_size;
    cache.max_cache = max_cache;
    cache.cached_up_to = first_block;
    cache.gen = std::move(gen);
    cache.spawn_prefetch(stop_block, first_block, runtime);
    return cache;
  }

  // Spawns the fetch of the next window for `block`, unless that window is empty.
  // Called only while no task runs. `stop_block` is the last simulated block.
  void spawn_prefetch(std::optional<std::uint64_t> stop_block, std::uint64_t block, const StateRuntime& runtime) {
    const auto window = next_window(rule(), cached_up_to, stop_block, block);
    if (!window) return;
    auto handle = runtime.spawn(
        [fetcher = gen, start = window->start, stop = window->stop] { return fetcher->fetch(start, stop); });
    current_task.emplace(Task{window->start, window->stop, std::move(handle)});
  }

  // Called once per processed block: starts the next window when idle and within
  // the look-ahead, then collects the running task once the simulation reached its
  // window, waiting for it if it has not finished. No window, one window's items, or
  // the fetch's error (the cache is idle afterwards either way; a failed window is
  // fetched again).
  std::expected<std::optional<Items>, sim::SimulatorError> update(std::optional<std::uint64_t> stop_block,
                                                                  std::uint64_t block, const StateRuntime& runtime) {
    // A fetch the parent process had not finished when this one was forked from it
    // never ends here: the cache is idle, as after a restore, and fetches that window
    // again.
    if (current_task && current_task->handle.left_by_fork()) current_task.reset();
    if (!current_task && within_look_ahead(rule(), cached_up_to, block)) spawn_prefetch(stop_block, block, runtime);
    if (!current_task || block < current_task->start_block) return std::optional<Items>();
    Task task = std::move(*current_task);
    current_task.reset();
    auto joined = task.handle.join();
    if (!joined) return std::unexpected(sim::SimulatorError::async(std::move(joined.error())));
    if (!*joined) return std::unexpected(std::move(joined->error()));
    cached_up_to = task.stop_block;
    return std::optional<Items>(std::move(**joined));
  }

  static constexpr auto serial() {
    return serial::record<Cache>(
        "Cache", serial::field("ignore_past", &Cache::ignore_past), serial::field("chunk_size", &Cache::chunk_size),
        serial::field("max_cache", &Cache::max_cache), serial::field("cached_up_to", &Cache::cached_up_to),
        serial::field("gen", &Cache::gen).template with<SharedFetcherCodec<Fetcher>>());
  }

  bool ignore_past = false;        // a window starts at the current block once it passed `cached_up_to`
  std::uint64_t chunk_size = 0;    // blocks a window reaches past the later of `cached_up_to` and the block
  std::uint64_t max_cache = 0;     // look-ahead: an idle cache fetches once `cached_up_to` is this close
  std::uint64_t cached_up_to = 0;  // first block not yet handed to the owner
  std::optional<Task> current_task;
  std::shared_ptr<const Fetcher> gen;  // the fetcher of one window ("gen" in the record), shared with the task

 private:
  WindowRule rule() const { return {ignore_past, chunk_size, max_cache}; }
};

}  // namespace kvq::market_data
