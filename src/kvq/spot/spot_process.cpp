/*
 * Gives the three price sources one interface: SpotProcess holds one of them in a variant, and
 * pair, value_at and refresh choose their branch by its type. A caller refreshes a source for a
 * block and then reads its value. The order matters for the stochastic source, whose value_at
 * returns what the last refresh stored and ignores the block. A custom path is interpolated anew
 * at each read and has no step of its own. The codec at the end writes and reads the source under
 * a tag for its type.
 */
#include "kvq/spot/spot_process.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/log/log.hpp"
#include "kvq/serial/enums.hpp"

namespace kvq::spot {

std::int64_t unix_seconds_at(const sim::SimulationTime& time, std::uint64_t block) {
  // floor rounds towards the past also before 1970, where a plain cast would round towards zero:
  // half a second before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(time.timestamp_at(block)).time_since_epoch().count();
}

std::expected<double, SpotOracleError> interpolate_custom_spot(const CustomSpotOracle& custom,
                                                               const sim::SimulationTime& time, std::uint64_t block) {
  const auto& points = custom.spots_data;
  if (points.empty()) return std::unexpected(SpotOracleError::timestamp_out_of_bounds());
  const std::int64_t t = unix_seconds_at(time, block);
  // Needs the points in time order, which build_custom_source provides. The search finds the first
  // point not earlier than t; unless it hits t exactly, the next line steps back to the point
  // before. With (100, 1.0) and (200, 3.0), t = 150 finds index 1, steps back to 0 and gives 2.0;
  // t = 50 stays at 0 with w = -0.5 and gives 0.0.
  const auto at = std::ranges::lower_bound(points, t, {}, &std::pair<std::int64_t, double>::first);
  std::size_t i = static_cast<std::size_t>(at - points.begin());
  if (at == points.end() || at->first != t) i = i == 0 ? 0 : i - 1;
  const auto [t0, v0] = points[i];
  if (i + 1 == points.size() || t0 == t) return v0;
  const auto [t1, v1] = points[i + 1];
  // Reached only when t lies before the first point and the first two points share a second;
  // without it the weight would divide by zero.
  if (t1 == t0) return v0;
  const double w = static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
  return w * v1 + (1 - w) * v0;
}

PairKey SpotProcess::pair() const {
  return std::visit(
      [](const auto& s) -> PairKey {
        using S = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<S, StochasticSpotOracle>)
          return PairKey::of(s.process.pair());
        else if constexpr (std::is_same_v<S, CustomSpotOracle>)
          return PairKey::of(s.tokens);
        else
          return {s.info.base, s.info.quote};
      },
      source);
}

std::expected<double, SpotOracleError> SpotProcess::value_at(const sim::SimulationTime& time,
                                                             std::uint64_t block) const {
  return std::visit(
      [&](const auto& s) -> std::expected<double, SpotOracleError> {
        using S = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<S, StochasticSpotOracle>)
          return s.process.value();
        else if constexpr (std::is_same_v<S, CustomSpotOracle>)
          return interpolate_custom_spot(s, time, block);
        else
          return s.value_at(time, block);
      },
      source);
}

std::expected<void, sim::SimulatorError> SpotProcess::refresh(const sim::SimulationTime& time, std::uint64_t block) {
  if (auto* stochastic = std::get_if<StochasticSpotOracle>(&source)) {
    const double price = stochastic->process.advance(stochastic->normal_process, unix_seconds_at(time, block));
    // Written as a negated comparison so that a NaN price, which fails every comparison, is
    // reported as well.
    if (!(price > 0.0) && !stochastic->told_not_above_zero) {
      stochastic->told_not_above_zero = true;
      const core::TokenSymbolPair& pair = stochastic->process.pair();
      KVQ_WARN("simulator::spot",
               "spot source {}/{}: the price drawn at block {} is {}, not above 0, and holdings are valued at it "
               "(later such blocks are not logged)",
               pair.base().as_str(), pair.quote().as_str(), block, price);
    }
  } else if (auto* historical = std::get_if<HistoricalSpotOracle>(&source))
    return historical->extend(time, block);
  return {};
}

}  // namespace kvq::spot

namespace kvq::serial {
namespace {

// Tags in their written order; the variant of each follows.
constexpr std::array<std::string_view, 3> kSourceTags{"Custom", "Historical", "Stochastic"};
// Indexed by the variant's position, giving the tag's position: Stochastic 0 to 2, Custom 1 to 0,
// Historical 2 to 1. Reordering the variant or the tags means changing this table.
constexpr std::array<std::size_t, 3> kTagOfVariant{2, 0, 1};

}  // namespace

std::expected<spot::SpotProcess, Error> Codec<spot::SpotProcess>::read(Reader& r) {
  return read_external<spot::SpotProcess>(
      r, "SpotProcess", kSourceTags, [](VariantBody& b) -> std::expected<spot::SpotProcess, Error> {
        // The cases count in the order of kSourceTags, not of the variant, so they must change
        // together with the tags.
        switch (b.index()) {
          case 0: return spot::SpotProcess{KVQ_TRY(b.newtype<spot::CustomSpotOracle>())};
          case 1: return spot::SpotProcess{KVQ_TRY(b.newtype<spot::HistoricalSpotOracle>())};
          default: return spot::SpotProcess{KVQ_TRY(b.newtype<spot::StochasticSpotOracle>())};
        }
      });
}

Value Codec<spot::SpotProcess>::write(const spot::SpotProcess& x, const WriteContext& w) {
  return std::visit(
      [&](const auto& s) {
        using S = std::remove_cvref_t<decltype(s)>;
        return external(kSourceTags[kTagOfVariant[x.source.index()]], Codec<S>::write(s, w));
      },
      x.source);
}

}  // namespace kvq::serial
