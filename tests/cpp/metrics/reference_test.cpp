// Compares the rolling metrics on long random series with an independent NumPy
// computation written by gen.py before the suite runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kvq/metrics/financial_metrics.hpp"
#include "metrics/series_fixture.hpp"

namespace kvq::metrics {
namespace {

struct Block {
  std::string name;
  std::vector<double> values;
};

// Reads "name count" headers, each followed by count numbers (or a window line).
class ReferenceReader {
 public:
  explicit ReferenceReader(const std::string& path) : in_(path) {}
  // Turns false once a read runs past the end of the file, which stops the main loop if the
  // closing word is absent.
  bool good() const { return in_.good(); }

  std::string word() {
    std::string w;
    in_ >> w;
    return w;
  }
  // Uses strtod because it also reads nan, which stream extraction into a double does not. A word
  // that does not start with a number becomes 0 without an error, so the counts in the file must
  // match what follows them.
  double number() { return std::strtod(word().c_str(), nullptr); }
  std::vector<double> numbers(std::size_t count) {
    std::vector<double> xs(count);
    for (auto& x : xs) x = number();
    return xs;
  }

 private:
  std::ifstream in_;
};

void expect_close(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
  // A wrong length ends this helper only; the calling test goes on to its next metric.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // NaN equals nothing, itself included, so undefined windows are matched by position and not by
    // value.
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << what << " #" << i;
    } else {
      EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::abs(expected[i])) << what << " #" << i;
    }
  }
}

TEST(FinancialMetricsReference, MatchesStraightforwardComputation) {
  // This variable names the directory of the generated file. Without it the test fails rather than
  // being skipped.
  const char* work = std::getenv("KVQ_TEST_WORK");
  ASSERT_NE(work, nullptr);
  ReferenceReader reader(std::string(work) + "/metrics_reference.txt");
  ASSERT_TRUE(reader.good());

  std::optional<SingleTimeseries> prices;
  std::string series_name;
  int windows_checked = 0;
  // A series header replaces the prices, and the window entries after it use them until the next
  // header.
  for (std::string head = reader.word(); head != "end" && reader.good(); head = reader.word()) {
    if (head.starts_with("series_")) {
      series_name = head;
      prices = testing::regular(reader.numbers(static_cast<std::size_t>(reader.number())));
      continue;
    }
    ASSERT_EQ(head, "window");
    ASSERT_TRUE(prices.has_value());
    const auto days = static_cast<long>(reader.number());
    const double rate = reader.number();
    const Duration window = days * testing::kDay;
    const std::string where = series_name + " window " + std::to_string(days);

    // Results are looked up by name, so the file may list the metrics of a window in another
    // order.
    std::map<std::string, std::expected<SingleTimeseries, MetricsError>> computed;
    computed.emplace("volatility", rolling_volatility(*prices, testing::kDay, window));
    computed.emplace("sharpe", rolling_sharpe_ratio(*prices, testing::kDay, window, rate));
    computed.emplace("sortino", rolling_sortino_ratio(*prices, testing::kDay, window, rate));
    computed.emplace("max_drawdown", rolling_max_drawdown(*prices, testing::kDay, window));
    // Reads one block for each computed metric. Adding a metric above needs a matching block in
    // the file, or the reader falls out of step.
    for (std::size_t m = 0; m < computed.size(); ++m) {
      const std::string metric = reader.word();
      const auto expected = reader.numbers(static_cast<std::size_t>(reader.number()));
      const auto& result = computed.at(metric);
      ASSERT_TRUE(result.has_value()) << where << " " << metric << ": " << result.error().message();
      expect_close(testing::values_of(*result), expected, where + " " + metric);
    }
    ++windows_checked;
  }
  // The fixed count keeps a file that ends early from passing.
  EXPECT_EQ(windows_checked, 5);
}

}  // namespace
}  // namespace kvq::metrics
