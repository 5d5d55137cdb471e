// Saved forms of the oracle, its map keys and its execution mode.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/spot/spot_oracle.hpp"

namespace kvq::spot {
namespace {

// A pair-keyed map written with its keys in byte order, so that an oracle and the
// oracle read back from it write the same text whatever order the hash map keeps.
template <class V>
struct PairMapCodec {
  // Reading needs no order, so the general map codec does it; only writing differs.
  static std::expected<PairMap<V>, serial::Error> read(serial::Reader& r) { return serial::Codec<PairMap<V>>::read(r); }
  static serial::Value write(const PairMap<V>& map, const serial::WriteContext& w) {
    // Pointers let the sort leave keys and values uncopied. They hold because the map is not
    // changed while they are used.
    std::vector<const typename PairMap<V>::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    // Base first, then quote: A/C comes before B/A. Keys differ in at least one of the two, so no
    // order is left open.
    std::ranges::sort(entries, [](const auto* a, const auto* b) {
      return std::pair(a->first.base.as_str(), a->first.quote.as_str()) <
             std::pair(b->first.base.as_str(), b->first.quote.as_str());
    });
    serial::Value out = serial::Value::map();
    out.reserve(entries.size());
    for (const auto* entry : entries)
      out.insert(serial::Codec<PairKey>::write(entry->first, w), serial::Codec<V>::write(entry->second, w));
    return out;
  }
};

}  // namespace
}  // namespace kvq::spot

template <>
struct kvq::serial::Description<kvq::spot::SpotOracleRecord> {
  using T = kvq::spot::SpotOracleRecord;
  // These names are the keys of the saved form, so renaming one breaks reading of documents
  // already written. Both maps go through `PairMapCodec` to get their fixed order.
  static constexpr auto value =
      record<T>("SpotOracle", field("numeraire", &T::numeraire), field("execution_mode", &T::execution_mode),
                field("tokens", &T::tokens),
                field("processes", &T::processes).with<kvq::spot::PairMapCodec<kvq::spot::SpotProcess>>(),
                field("paths", &T::paths).with<kvq::spot::PairMapCodec<std::vector<kvq::core::TokenSymbol>>>(),
                field("refreshed_block", &T::refreshed_block, Presence::Default));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::SpotOracleRecord)

namespace kvq::serial {
namespace {
// Each name's position must equal the value of its `ExecutionMode` enumerator, since reading and
// writing both cast between the two. Reordering either side alone would swap the modes without an
// error.
constexpr std::array<std::string_view, 2> kExecutionModes{"Simulation", "Backtest"};
}  // namespace

std::expected<spot::ExecutionMode, Error> Codec<spot::ExecutionMode>::read(Reader& r) {
  return static_cast<spot::ExecutionMode>(KVQ_TRY(read_unit_enum(r, "ExecutionMode", kExecutionModes)));
}

// `x` must be one of the named modes: its value indexes the array with no range check.
Value Codec<spot::ExecutionMode>::write(spot::ExecutionMode x, const WriteContext&) {
  return unit_variant(kExecutionModes[static_cast<std::size_t>(x)]);
}

// The text is parsed as a `TokenSymbolPair` first, and a failure there is returned before any key
// is made.
std::expected<spot::PairKey, Error> Codec<spot::PairKey>::read(Reader& r) {
  return spot::PairKey::of(KVQ_TRY(Codec<core::TokenSymbolPair>::read(r)));
}

// Base A and quote B give "A/B", the same form that `read` takes back.
Value Codec<spot::PairKey>::write(const spot::PairKey& x, const WriteContext&) {
  std::string text(x.base.as_str());
  text += '/';
  text += x.quote.as_str();
  return Value::text(std::move(text));
}

// Tokens and paths are taken as saved, without the tree check of `create`. The identity is not
// part of the record, so the new object gets its own.
std::expected<spot::SpotOracle, Error> Codec<spot::SpotOracle>::read(Reader& r) {
  return spot::SpotOracle(KVQ_TRY(Codec<spot::SpotOracleRecord>::read(r)));
}

Value Codec<spot::SpotOracle>::write(const spot::SpotOracle& x, const WriteContext& w) {
  return Codec<spot::SpotOracleRecord>::write(x.record(), w);
}

}  // namespace kvq::serial
