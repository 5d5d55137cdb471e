/*
 * Checks the text form of a key that holds either a block number or an instant, comparing the keys
 * of one table with their exact strings.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "kvq/metrics/block_number_or_timestamp.hpp"

namespace kvq::metrics {
namespace {

TEST(BlockNumberOrTimestamp, TextForms) {
  using namespace std::chrono;
  const Instant new_year{sys_days(year{2023} / 1 / 1)};
  struct Case {
    BlockNumberOrTimestamp key;
    const char* text;
  };
  // The fraction has no digits, three, six or nine, as the instant needs: 250 ms prints .250 and 1
  // us prints .000001. One nanosecond before the new year also moves the date back.
  const Case cases[] = {
      {BlockNumberOrTimestamp::block_number(17'000'000), "BlockNumber(17000000)"},
      {BlockNumberOrTimestamp::timestamp(new_year), "Timestamp(2023-01-01T00:00:00+00:00)"},
      {BlockNumberOrTimestamp::timestamp(new_year + hours(13) + minutes(5) + seconds(9) + milliseconds(250)),
       "Timestamp(2023-01-01T13:05:09.250+00:00)"},
      {BlockNumberOrTimestamp::timestamp(new_year + microseconds(1)), "Timestamp(2023-01-01T00:00:00.000001+00:00)"},
      {BlockNumberOrTimestamp::timestamp(new_year - nanoseconds(1)), "Timestamp(2022-12-31T23:59:59.999999999+00:00)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key.to_string(), c.text);
}

}  // namespace
}  // namespace kvq::metrics
