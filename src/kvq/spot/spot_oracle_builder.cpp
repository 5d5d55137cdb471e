/*
 * Checks a spot oracle's configuration and then builds the oracle from it. `build` looks for
 * mandatory tokens that nothing prices, then for pairs given twice in either direction, and only
 * then hands its members to `SpotOracle::create`. The search functions stand apart from `build`
 * and change nothing.
 */
#include "kvq/spot/spot_oracle_builder.hpp"

#include <algorithm>
#include <unordered_set>

namespace kvq::spot {

// Being in some pair is enough here; whether that pair connects to the numeraire is left to the
// tree check in `create`.
std::optional<std::size_t> first_unpriced_mandatory_token(const SpotOracleBuilder& builder) {
  for (std::size_t i = 0; i < builder.mandatory_tokens.size(); ++i) {
    const core::TokenSymbol& token = builder.mandatory_tokens[i];
    if (token == builder.numeraire) continue;
    const bool in_some_pair = std::ranges::any_of(builder.processes, [&](const SpotProcess& p) {
      const PairKey pair = p.pair();
      return pair.base == token || pair.quote == token;
    });
    if (!in_some_pair) return i;
  }
  return std::nullopt;
}

std::expected<void, SpotOracleError> check_mandatory_tokens(const SpotOracleBuilder& builder) {
  if (const auto missing = first_unpriced_mandatory_token(builder))
    return std::unexpected(SpotOracleError::missing_mandatory_token(builder.mandatory_tokens[*missing]));
  return {};
}

// Compares each process with those before it, in both directions. For A/B, B/C, B/A the result is
// {0, 2}.
std::optional<RepeatedProcess> first_repeated_process(const std::vector<SpotProcess>& processes) {
  for (std::size_t later = 0; later < processes.size(); ++later) {
    const PairKey pair = processes[later].pair();
    const PairKey reversed{pair.quote, pair.base};
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const PairKey taken = processes[earlier].pair();
      if (PairEqual{}(taken, pair) || PairEqual{}(taken, reversed)) return RepeatedProcess{earlier, later};
    }
  }
  return std::nullopt;
}

// A repeated market is reported in both orientations: A/B followed by B/A gives [B/A, A/B].
std::vector<PairKey> find_duplicate_processes(const std::vector<SpotProcess>& processes) {
  std::unordered_set<PairKey, PairHash, PairEqual> taken;
  std::vector<PairKey> repeats;
  const auto take = [&](PairKey key) {
    // `insert` copies the key, so it is still whole when it is moved into `repeats` below.
    if (taken.insert(key).second) return;
    const auto same = [&](const PairKey& r) { return PairEqual{}(r, key); };
    if (std::ranges::none_of(repeats, same)) repeats.push_back(std::move(key));
  };
  for (const auto& process : processes) {
    PairKey pair = process.pair();
    // Copies the tokens before `pair` is moved into `take`.
    PairKey reversed{pair.quote, pair.base};
    take(std::move(pair));
    take(std::move(reversed));
  }
  return repeats;
}

// Both checks run before anything is moved out. Repeats must be refused here, as `create` would
// let a later process replace an earlier one of the same pair.
std::expected<SpotOracle, SpotOracleError> SpotOracleBuilder::build() && {
  if (auto checked = check_mandatory_tokens(*this); !checked) return std::unexpected(std::move(checked.error()));
  if (const auto repeats = find_duplicate_processes(processes); !repeats.empty())
    return std::unexpected(SpotOracleError::duplicate_processes(repeats));
  return SpotOracle::create(std::move(numeraire), execution_mode, std::move(processes));
}

}  // namespace kvq::spot
