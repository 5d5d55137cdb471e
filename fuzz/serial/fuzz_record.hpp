#pragma once
// A small record read from every fuzzed value, so the typed layer sees hostile
// shapes too; and the checks every target makes.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"

namespace fuzz_serial {

struct Sample {
  std::string name;
  std::optional<std::int32_t> tick;
  std::vector<double> values;
  std::map<std::string, std::uint8_t> bytes;
  static constexpr auto serial() {
    using namespace kvq::serial;
    return record<Sample>("Sample", field("name", &Sample::name), field("tick", &Sample::tick, Presence::Optional),
                          field("values", &Sample::values, Presence::Default),
                          field("bytes", &Sample::bytes, Presence::Default));
  }
};

// Reading never fails silently: either a value or an error with a message.
inline void check_typed(const kvq::serial::Value& v) {
  auto s = kvq::serial::from_value<Sample>(v);
  if (!s && s.error().message().empty()) std::abort();
  auto free_form = kvq::serial::from_value<kvq::serial::Value>(v);
  if (!free_form) std::abort();
}

// What the JSON writer writes, the JSON reader reads back to the same text.
// (Only text that is not UTF-8, which JSON cannot hold, has no JSON form.)
inline void check_json_round_trip(const kvq::serial::Value& v) {
  auto text = kvq::serial::write_json(v);
  if (!text) {
    if (!text.error().message().starts_with("string found to be invalid utf8")) std::abort();
    return;
  }
  auto back = kvq::serial::read_json(*text, {.depth_limit = 100000});
  if (!back) std::abort();
  if (*kvq::serial::write_json(*back) != *text) std::abort();
}

}  // namespace fuzz_serial
