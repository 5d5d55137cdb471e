#pragma once
// An instant from its RFC 3339 text; a text that does not parse fails the test.
#include <gtest/gtest.h>

#include <string_view>

#include "kvq/sim/utc_time.hpp"

namespace kvq::test {

inline sim::UtcTime at(std::string_view text) {
  auto t = sim::parse_rfc3339(text);
  EXPECT_TRUE(t) << text;
  return t.value_or(sim::UtcTime{});
}

}  // namespace kvq::test
