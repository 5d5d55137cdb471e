/*
 * Turns one spot entry into the kind and the three floats that a stochastic process is built from.
 * A single visit picks the case by the type the entry's variant holds. Entries that spell out
 * their numbers go through `numbers`, calibrated white noise asks `calibrated_wgn_params` and can
 * fail, and the remaining types yield an empty optional.
 */
#include "kvq/spot/entry_process.hpp"

#include <type_traits>
#include <variant>

namespace kvq::spot {
namespace {

using Result = std::expected<std::optional<EntryProcess>, ProcessBuildError>;

// The order is fixed as start value, `second`, volatility. `second` is a mean for Wgn and OU but a
// drift for Gbm, so the numbers mean nothing without `kind`.
Result numbers(ProcessKind kind, const decimal::Decimal& s0, const decimal::Decimal& second,
               const decimal::Decimal& vol) {
  return EntryProcess{kind, {s0.to_f64(), second.to_f64(), vol.to_f64()}};
}

}  // namespace

Result entry_process(const Spot& entry) {
  return std::visit(
      [](const auto& source) -> Result {
        using Source = std::remove_cvref_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, WhiteGaussianNoise>) {
          if (const auto* props = std::get_if<SpotMeanProps>(&source.form))
            return numbers(ProcessKind::Wgn, props->s0, props->mean, props->vol);
          auto calibrated = calibrated_wgn_params();
          if (!calibrated) return std::unexpected(std::move(calibrated.error()));
          return EntryProcess{ProcessKind::Wgn, *calibrated};
        } else if constexpr (std::is_same_v<Source, SpotMuProps>) {
          return numbers(ProcessKind::Gbm, source.s0, source.mu, source.vol);
        } else if constexpr (std::is_same_v<Source, SpotMeanProps>) {
          return numbers(ProcessKind::OU, source.s0, source.mean, source.vol);
        } else {
          // A success that holds nothing, so a caller has to test the expected first and then the
          // optional inside it.
          return std::optional<EntryProcess>();
        }
      },
      entry.source);
}

}  // namespace kvq::spot
