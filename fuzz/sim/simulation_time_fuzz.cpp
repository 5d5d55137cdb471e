// Arbitrary bytes read as clock settings, from JSON and from MessagePack, and as an
// RFC 3339 instant: reading ends in a value or an error with a message, never a
// crash; whatever is read writes back to documents (both record forms) that read to
// the same value; and every lookup of the clock answers for any block or instant,
// even on a list of blocks that is out of order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/simulation_time_codec.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::sim;

void check_round_trips(const SimulationTime& time) {
  for (const auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto json = ks::to_json(time, ks::JsonStyle::Compact, ks::WriteContext{form});
    if (!json) std::abort();
    auto from_json = ks::from_json<SimulationTime>(*json);
    if (!from_json || *from_json != time) std::abort();
    auto packed = ks::to_msgpack(time, form);
    if (!packed) std::abort();
    auto from_msgpack = ks::from_msgpack<SimulationTime>(*packed);
    if (!from_msgpack || *from_msgpack != time) std::abort();
  }
}

// The one stop a lookup may make: an empty list of blocks has no first block to
// fall back on.
template <class F>
void allow_no_first_block(F&& lookup) {
  try {
    lookup();
  } catch (const kvq::Panic& p) {
    if (std::string_view(p.what()) != "Cannot get the timestamp at the first block") std::abort();
  }
}

void check_lookups(const SimulationTime& time) {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> blocks{0, 1, kLast - 1, kLast, time.start_block};
  if (time.stop_block) blocks.push_back(*time.stop_block);
  std::vector<UtcTime> instants{UtcTime{UtcDuration::min()}, UtcTime{UtcDuration::max()}, kGenesis};
  if (const auto* historical = std::get_if<TessarulBlockProvider>(&time.block_provider)) {
    for (const BlockInfo& row : historical->cache) {
      blocks.insert(blocks.end(), {row.number - 1, row.number, row.number + 1});
      instants.push_back(row.timestamp);
    }
  }
  for (const std::uint64_t block : blocks) {
    if (auto t = time.try_timestamp_at(block); t) instants.push_back(*t);
    allow_no_first_block([&] { (void)time.timestamp_at(block); });
    allow_no_first_block([&] { (void)time.elapsed_since_start(block); });
    (void)time.is_finished(block);
    (void)cap_next_block(block, time);
  }
  const auto* listed = std::get_if<TessarulBlockProvider>(&time.block_provider);
  for (const UtcTime t : instants) {
    auto block = time.block_at_timestamp(t);
    // Only a non-empty list can miss an instant, and then its first block stands in.
    if (!block && (listed == nullptr || listed->cache.empty())) std::abort();
    if (time.block_at_or_first(t) != (block ? *block : listed->cache.front().number)) std::abort();
  }
}

void check(const std::expected<SimulationTime, ks::Error>& read) {
  if (!read) {
    if (read.error().message().empty()) std::abort();
    return;
  }
  check_round_trips(*read);
  check_lookups(*read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(ks::from_json<SimulationTime>(bytes));
  check(ks::from_msgpack<SimulationTime>(bytes));
  if (auto t = parse_rfc3339(bytes); t) {
    auto again = parse_rfc3339(to_rfc3339(*t));
    if (!again || *again != *t) std::abort();
  }
  return 0;
}
