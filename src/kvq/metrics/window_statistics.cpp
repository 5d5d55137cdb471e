#include "kvq/metrics/detail/window_statistics.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "kvq/base/panic.hpp"
#include "kvq/metrics/detail/window_kernels.hpp"

namespace kvq::metrics::detail {

namespace {

// Below this many point visits (windows × length) a thread costs more to start
// than it saves.
constexpr std::size_t kMinChunkWork = std::size_t{1} << 17;

std::atomic<std::size_t> g_window_threads{0};
std::atomic<bool> g_baseline_lanes_only{false};

template <typename V, typename Kernel>
[[gnu::always_inline]] inline void evaluate(const Kernel& kernel, const double* xs, std::size_t l, std::size_t first,
                                            std::size_t last, double* out) {
  std::size_t i = first;
  for (; i + lanes_of<V> <= last; i += lanes_of<V>) store(out + i, kernel.template operator()<V>(xs + i, l));
  for (; i < last; ++i) out[i] = kernel.template operator()<double>(xs + i, l);
}

template <typename V>
[[gnu::always_inline]] inline void evaluate_statistic(WindowStatistic statistic, const double* xs, std::size_t l,
                                                      std::size_t first, std::size_t last, double* out) {
  using Kind = WindowStatistic::Kind;
  switch (statistic.kind) {
    case Kind::annualized_return:
      return evaluate<V>(AnnualizedReturnKernel{statistic.parameter}, xs, l, first, last, out);
    case Kind::volatility: return evaluate<V>(DeviationKernel<false>{statistic.parameter}, xs, l, first, last, out);
    case Kind::downside_volatility:
      return evaluate<V>(DeviationKernel<true>{statistic.parameter}, xs, l, first, last, out);
    case Kind::drawdown: return evaluate<V>(DrawdownKernel{}, xs, l, first, last, out);
  }
}

// Four machine vectors per pack keep enough independent sums in flight to hide
// the latency of each addition. The AVX2 build is chosen when the processor has
// it; both give the same bits.
[[gnu::flatten]] void evaluate_baseline(WindowStatistic statistic, const double* xs, std::size_t l, std::size_t first,
                                        std::size_t last, double* out) {
  evaluate_statistic<LanePack<Double2, 4>>(statistic, xs, l, first, last, out);
}

#if defined(__x86_64__)
[[gnu::flatten, gnu::target("avx2")]] void evaluate_avx2(WindowStatistic statistic, const double* xs, std::size_t l,
                                                         std::size_t first, std::size_t last, double* out) {
  evaluate_statistic<LanePack<Double4, 4>>(statistic, xs, l, first, last, out);
}
#endif

// Windows first … last - 1 of `xs` into the same places of `out`.
void evaluate_range(WindowStatistic statistic, const double* xs, std::size_t l, std::size_t first, std::size_t last,
                    double* out) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && !g_baseline_lanes_only.load(std::memory_order_relaxed))
    return evaluate_avx2(statistic, xs, l, first, last, out);
#endif
  evaluate_baseline(statistic, xs, l, first, last, out);
}

std::size_t thread_limit() {
  const std::size_t set = g_window_threads.load(std::memory_order_relaxed);
  if (set != 0) return set;
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace

std::vector<double> rolling_statistic(WindowStatistic statistic, std::span<const double> xs, std::size_t length) {
  if (length == 0 || length > xs.size()) panic("rolling statistic needs 1 <= window length <= points");
  const std::size_t count = xs.size() - length + 1;
  std::vector<double> out(count);

  // Chunks of whole packs, a few per thread, taken in turn by the threads so a
  // thread slowed by other work on the machine holds the others up less.
  constexpr std::size_t kPack = 16;  // a multiple of every pack's lane count
  const std::size_t threads = std::clamp<std::size_t>(count * length / kMinChunkWork, 1, thread_limit());
  const std::size_t chunks = threads == 1 ? 1 : std::min(threads * 4, count * length / kMinChunkWork);
  const std::size_t packs = (count + kPack - 1) / kPack;
  const std::size_t chunk = (packs + chunks - 1) / chunks * kPack;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t c = next++; c * chunk < count; c = next++) {
      evaluate_range(statistic, xs.data(), length, c * chunk, std::min(count, (c + 1) * chunk), out.data());
    }
  };

  std::vector<std::jthread> workers;
  workers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the chunks
    }
  }
  work();
  workers.clear();  // joins
  return out;
}

void set_window_threads(std::size_t threads) { g_window_threads.store(threads, std::memory_order_relaxed); }

void set_baseline_lanes_only(bool only) { g_baseline_lanes_only.store(only, std::memory_order_relaxed); }

}  // namespace kvq::metrics::detail
