#pragma once
// The per-window statistics of the rolling metrics, evaluated for many windows
// at once: neighbouring windows share SIMD lanes and chunks of windows go to
// threads. Every window still performs exactly the operations of a plain loop
// over its own points (sums from 0.0, products from 1.0, index order), so the
// results do not depend on lanes, chunks or the thread count. Internal to the
// metrics component.
#include <cstddef>
#include <span>
#include <vector>

namespace kvq::metrics::detail {

struct WindowStatistic {
  enum class Kind {
    // pow(product of (1 + r), parameter) + (-1.0); parameter = 1 / years.
    annualized_return,
    // Sample deviation / parameter (NaN below two points); parameter = sqrt(years).
    volatility,
    // Sample deviation of the strictly negative points around their own mean /
    // parameter (NaN below two negatives); parameter = sqrt(years).
    downside_volatility,
    // Largest fall from the running peak as a fraction of the peak, NaN skipped;
    // 0 for one point.
    drawdown,
  };
  Kind kind;
  double parameter = 0.0;
};

// One value per run of `length` consecutive points of `xs`, from the first
// point on: xs.size() - length + 1 values. Needs 1 <= length <= xs.size().
std::vector<double> rolling_statistic(WindowStatistic statistic, std::span<const double> xs, std::size_t length);

// Caps the threads one evaluation may use; 0 (the default) allows one per core.
// Results are the same for every setting; benchmarks and tests set it.
void set_window_threads(std::size_t threads);

// Keeps the evaluation to the baseline instruction set even where AVX2 is
// available, so tests reach both builds of the loop.
void set_baseline_lanes_only(bool only);

}  // namespace kvq::metrics::detail
