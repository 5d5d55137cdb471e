#pragma once
// An instant as GraphQL answers give it: a date, "T", "t" or a blank, a time with an
// optional fraction, then (blanks allowed before it) "Z", a numeric offset or "UTC" in
// any case; trailing blanks only. Converted to UTC.
#include <expected>
#include <string>
#include <string_view>

#include "kvq/serial/codec.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::market_data {

struct GraphQlTime {
  sim::UtcTime value;
  friend bool operator==(const GraphQlTime&, const GraphQlTime&) = default;
};

// Errors: "input is out of range", "no possible date and time matching input",
// "input contains invalid characters", "premature end of input" (the text ends
// inside the date or time), "input is not enough for unique date and time" (a whole
// date and time, but no offset), "trailing input".
std::expected<sim::UtcTime, std::string> parse_graphql_time(std::string_view text);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GraphQlTime> {
  static std::expected<kvq::market_data::GraphQlTime, Error> read(Reader& r);
  static Value write(const kvq::market_data::GraphQlTime& t, const WriteContext&) {
    return Value::text(sim::to_rfc3339(t.value));
  }
};
