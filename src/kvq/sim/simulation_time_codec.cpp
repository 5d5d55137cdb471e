/*
 * Converts the clock's settings to and from document values and renders them as debug text. The
 * two record descriptions name the fields, and the clock's provider field goes through a tagged
 * codec that picks the historical or the simulated form. The historical form reads its rows
 * through a codec of its own, which parses each timestamp and then checks the order of the whole
 * list, so an unordered list fails while the document is read.
 */
#include "kvq/sim/simulation_time_codec.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::sim {

namespace {
constexpr std::string_view kTimestamp = "an RFC 3339 date-time";
}  // namespace

std::expected<UtcTime, serial::Error> Rfc3339Codec::read(serial::Reader& r) {
  const auto* v = KVQ_TRY(r.text_scalar());
  const auto text = KVQ_TRY(serial::read_str(*v, r.cx(), kTimestamp));
  const auto t = parse_rfc3339(text);
  if (t) return *t;
  // Text that is not a date-time at all gets the general expectation; any other parse failure
  // falls through to a message naming the earliest and latest instants a UtcTime holds.
  if (t.error() == Rfc3339Error::Syntax) return std::unexpected(r.invalid_value(*v, kTimestamp));
  const auto range = fmt::format("a date-time from {} to {}", to_rfc3339(UtcTime{UtcDuration::min()}),
                                 to_rfc3339(UtcTime{UtcDuration::max()}));
  return std::unexpected(r.invalid_value(*v, range));
}

serial::Value Rfc3339Codec::write(UtcTime t, const serial::WriteContext&) { return serial::Value::text(to_rfc3339(t)); }

namespace {

constexpr std::string_view kPair = "a tuple of size 2";

// The known blocks, each as the pair [number, timestamp].
struct BlockCacheCodec {
  static std::expected<std::vector<BlockInfo>, serial::Error> read(serial::Reader& r) {
    std::vector<BlockInfo> out;
    KVQ_TRY(serial::read_seq(r, "a sequence", [&](serial::Reader& er) -> serial::Step {
      BlockInfo row;
      KVQ_TRY(serial::read_fixed(er, kPair, kPair, 2, [&](serial::Reader& fr, std::size_t i) -> serial::Step {
        // The position in the pair decides the type: element 0 is the block number, element 1 its
        // timestamp.
        if (i == 0)
          row.number = KVQ_TRY(serial::Codec<std::uint64_t>::read(fr));
        else
          row.timestamp = KVQ_TRY(Rfc3339Codec::read(fr));
        return {};
      }));
      out.push_back(row);
      return {};
    }));
    // The check compares neighbouring rows, so it waits until all are read: numbers 9 then 7 are
    // refused, as are 7 then 7, while an empty or one-row list passes. The failure is raised on
    // the list's reader, not on a row's.
    if (auto fault = block_list_fault(out)) return std::unexpected(r.fail(serial::errors::custom(*std::move(fault))));
    return out;
  }
  static serial::Value write(const std::vector<BlockInfo>& cache, const serial::WriteContext&) {
    serial::Value out = serial::Value::array();
    out.reserve(cache.size());
    for (const BlockInfo& row : cache)
      out.push(serial::Value::array({serial::Value::uint(row.number), serial::Value::text(to_rfc3339(row.timestamp))}));
    return out;
  }
};

}  // namespace

}  // namespace kvq::sim

namespace kvq::serial {

template <>
struct Description<sim::SimulationTime> {
  static constexpr auto value =
      record<sim::SimulationTime>("SimulationTime", field("start_block", &sim::SimulationTime::start_block),
                                  field("stop_block", &sim::SimulationTime::stop_block, Presence::Optional),
                                  field("block_provider", &sim::SimulationTime::block_provider));
};

template <>
struct Description<sim::TessarulBlockProvider> {
  // The cache field names its codec explicitly so that rows take the pair form and the order check
  // applies.
  static constexpr auto value = record<sim::TessarulBlockProvider>(
      "TessarulBlockProvider", field("cache", &sim::TessarulBlockProvider::cache).with<sim::BlockCacheCodec>());
};

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::sim::TessarulBlockProvider)

namespace kvq::serial {

namespace {
// In declaration order of the document form.
constexpr std::array<std::string_view, 2> kProviders{"Tessarul", "Simulation"};
}  // namespace

std::expected<sim::SimulationBlockProvider, Error> Codec<sim::SimulationBlockProvider>::read(Reader& r) {
  KVQ_TRY(read_unit(r, "unit struct SimulationBlockProvider"));
  return sim::SimulationBlockProvider{};
}

std::expected<sim::BlockProvider, Error> Codec<sim::BlockProvider>::read(Reader& r) {
  return read_external<sim::BlockProvider>(r, "BlockProvider", kProviders,
                                           [](VariantBody& b) -> std::expected<sim::BlockProvider, Error> {
                                             // The index is the position in kProviders, where
                                             // Tessarul is 0. The BlockProvider variant declares
                                             // its alternatives the other way round, so its own
                                             // index() must not be mixed with this one; reordering
                                             // kProviders means changing this test and the writer
                                             // below.
                                             if (b.index() == 0)
                                               return KVQ_TRY(b.newtype<sim::TessarulBlockProvider>());
                                             return KVQ_TRY(b.newtype<sim::SimulationBlockProvider>());
                                           });
}

Value Codec<sim::BlockProvider>::write(const sim::BlockProvider& x, const WriteContext& w) {
  if (const auto* historical = std::get_if<sim::TessarulBlockProvider>(&x))
    return external(kProviders[0], Codec<sim::TessarulBlockProvider>::write(*historical, w));
  // The simulated provider has no fields, so a fresh one stands in for the one held.
  return external(kProviders[1], Codec<sim::SimulationBlockProvider>::write({}, w));
}

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::sim::SimulationTime)

namespace kvq::sim {

std::string debug_string(const TessarulBlockProvider& provider) {
  std::string cache;
  // The separator depends on the text built so far: empty before the first row, a comma and space
  // before each later one. An empty list shows as "cache: []".
  for (const BlockInfo& row : provider.cache)
    cache += fmt::format("{}({}, {})", cache.empty() ? "" : ", ", row.number, to_rfc3339(row.timestamp));
  return fmt::format("TessarulBlockProvider {{ cache: [{}] }}", cache);
}

std::string debug_string(const SimulationTime& time) {
  const auto* historical = std::get_if<TessarulBlockProvider>(&time.block_provider);
  // Doubled braces are fmt's escape for a single literal brace. An open-ended period shows its
  // stop as None, a stop of 1010 as Some(1010).
  return fmt::format(
      "SimulationTime {{ start_block: {}, stop_block: {}, block_provider: {} }}", time.start_block,
      time.stop_block ? fmt::format("Some({})", *time.stop_block) : "None",
      historical ? fmt::format("Tessarul({})", debug_string(*historical)) : "Simulation(SimulationBlockProvider)");
}

}  // namespace kvq::sim
