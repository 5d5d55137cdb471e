/*
 * Prices token pairs from a set of pair sources held as one tree. `create` sorts the tokens,
 * checks the tree and stores a path for each ordered pair that no source serves, so that lookups
 * only search maps and multiply. A lookup goes through `find_source` first, which accepts a source
 * in either direction, and falls back to `path_spot`, which prices each hop from that hop's own
 * source. `refresh` steps the sources in place and remembers the block; the map entries stay where
 * they are, which `routed_spot` relies on when it keeps a pointer to one.
 */
#include "kvq/spot/spot_oracle.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "kvq/spot/pair_graph.hpp"

namespace kvq::spot {
namespace {

// Tokens compare by their bytes, a common prefix putting the shorter first.
bool symbol_less(const core::TokenSymbol& a, const core::TokenSymbol& b) { return a.as_str() < b.as_str(); }

// `tokens` must be sorted by `symbol_less` and must hold `token`: for an absent one the binary
// search gives the place where it would be inserted, not a failure.
std::size_t index_of(const std::vector<core::TokenSymbol>& tokens, const core::TokenSymbol& token) {
  return static_cast<std::size_t>(std::ranges::lower_bound(tokens, token, symbol_less) - tokens.begin());
}

// The numeraire goes in first, so it is a token even when no process names it; with no processes
// it is the only one.
std::vector<core::TokenSymbol> sorted_tokens(const core::TokenSymbol& numeraire,
                                             const PairMap<SpotProcess>& processes) {
  std::vector<core::TokenSymbol> tokens{numeraire};
  for (const auto& [pair, source] : processes) {
    tokens.push_back(pair.base);
    tokens.push_back(pair.quote);
  }
  // `unique` drops only neighbouring repeats, so the sort has to come before it; `index_of` needs
  // the same order.
  std::ranges::sort(tokens, symbol_less);
  const auto repeats = std::ranges::unique(tokens);
  tokens.erase(repeats.begin(), repeats.end());
  return tokens;
}

}  // namespace

std::expected<SpotOracle, SpotOracleError> SpotOracle::create(core::TokenSymbol numeraire, ExecutionMode mode,
                                                              std::vector<SpotProcess> processes) {
  PairMap<SpotProcess> sources;
  for (auto& process : processes) {
    // The key is taken before `process` is moved from in the next statement. A later process for
    // the same pair replaces an earlier one.
    PairKey key = process.pair();
    sources.insert_or_assign(std::move(key), std::move(process));
  }
  std::vector<core::TokenSymbol> tokens = sorted_tokens(numeraire, sources);

  // Vertices are positions in `tokens`, so the list must not change between here and the end of
  // the path loop.
  PairGraph graph(tokens.size());
  for (const auto& [pair, source] : sources) graph.add_edge(index_of(tokens, pair.base), index_of(tokens, pair.quote));
  if (!graph.is_single_tree()) return std::unexpected(SpotOracleError::bad_graph());

  PairMap<std::vector<core::TokenSymbol>> paths;
  for (std::size_t a = 0; a < tokens.size(); ++a) {
    for (std::size_t b = 0; b < tokens.size(); ++b) {
      const PairText ab{tokens[a].as_str(), tokens[b].as_str()};
      // With sources A/B and B/C, four of the six ordered pairs are served directly or by
      // inversion. Only A/C and C/A get paths: [A, B, C] and [C, B, A].
      if (a == b || sources.contains(ab) || sources.contains(PairText{ab.quote, ab.base})) continue;
      const auto indices = graph.simple_path(a, b);
      if (!indices) return std::unexpected(SpotOracleError::bad_graph());
      std::vector<core::TokenSymbol> path;
      path.reserve(indices->size());
      for (const std::size_t i : *indices) path.push_back(tokens[i]);
      paths.insert_or_assign(PairKey{tokens[a], tokens[b]}, std::move(path));
    }
  }
  // `refreshed_block` is left at none, so the first `refresh` steps the sources whatever its
  // block.
  return SpotOracle(
      SpotOracleRecord{std::move(numeraire), mode, std::move(tokens), std::move(sources), std::move(paths)});
}

// The pair as asked wins over its opposite when both have a source. `inverted` is written only
// when an entry is found, so callers set it beforehand.
const SpotOracle::SourceEntry* SpotOracle::find_source(const core::TokenSymbol& a, const core::TokenSymbol& b,
                                                       bool& inverted) const {
  const auto& processes = record_.processes;
  if (const auto it = processes.find(PairSymbols{a, b}); it != processes.end()) {
    inverted = false;
    return &*it;
  }
  if (const auto it = processes.find(PairSymbols{b, a}); it != processes.end()) {
    inverted = true;
    return &*it;
  }
  return nullptr;
}

// Never looks at paths, which keeps `path_spot` from recursing. With a source for A/B at 4, asking
// for B/A gives 1 / 4 = 0.25.
std::expected<double, sim::SimulatorError> SpotOracle::get_pair_spot(const core::TokenSymbol& a,
                                                                     const core::TokenSymbol& b,
                                                                     const sim::SimulationTime& time,
                                                                     std::uint64_t block) const {
  if (a == b) return 1.0;
  bool inverted = false;
  const SourceEntry* source = find_source(a, b, inverted);
  if (source == nullptr) return std::unexpected(SpotOracleError::no_data_source(a, b).to_simulator_error());
  auto value = source->second.value_at(time, block);
  if (!value) return std::unexpected(value.error().to_simulator_error());
  return inverted ? 1 / *value : *value;
}

sim::Result<double> SpotOracle::get_spot(const core::TokenSymbol& a, const core::TokenSymbol& b,
                                         const sim::SimulationTime& time, std::uint64_t block) const {
  if (a == b) return 1.0;
  // The pair's own source first (looked up without making an error when there is none).
  bool inverted = false;
  const SourceEntry* source = find_source(a, b, inverted);
  // Holds the failure of the pair's own source while the paths are searched; it is reported only
  // if they have no entry either.
  std::optional<SpotOracleError> failed;
  if (source != nullptr) {
    auto value = source->second.value_at(time, block);
    if (value) return inverted ? 1 / *value : *value;
    failed = std::move(value.error());
  }
  const auto& paths = record_.paths;
  if (const auto it = paths.find(PairSymbols{a, b}); it != paths.end())
    return path_spot(it->second, false, time, block);
  // `create` stores both orders of a pair without a source; this search serves a record that holds
  // only the opposite one.
  if (const auto it = paths.find(PairSymbols{b, a}); it != paths.end()) return path_spot(it->second, true, time, block);
  const auto missing = SpotOracleError::no_data_source(a, b).to_simulator_error();
  if (!failed) return std::unexpected(missing);
  // The pair's own source failed: its failure stays as the cause.
  return std::unexpected(sim::ErrorReport(failed->to_simulator_error()).context(missing.to_string()));
}

// Multiplies the hops, stopping at the first that fails. For path [A, B, C] with A/B at 2 and B/C
// at 3, forward gives 2 * 3 = 6; reversed takes C→B at step 1 (i = 2) and B→A at step 2 (i = 1),
// giving 1/3 * 1/2 = 1/6.
sim::Result<double> SpotOracle::path_spot(const std::vector<core::TokenSymbol>& path, bool reversed,
                                          const sim::SimulationTime& time, std::uint64_t block) const {
  double spot = 1.0;
  const std::size_t n = path.size();
  for (std::size_t step = 1; step < n; ++step) {
    // Forward: p[0]→p[1], …; reversed: p[n-1]→p[n-2], … down to p[1]→p[0].
    const std::size_t i = reversed ? n - step : step;
    auto factor =
        reversed ? get_pair_spot(path[i], path[i - 1], time, block) : get_pair_spot(path[i - 1], path[i], time, block);
    if (!factor) return std::unexpected(std::move(factor.error()));
    spot *= *factor;
  }
  return spot;
}

std::expected<void, sim::SimulatorError> SpotOracle::refresh(const sim::SimulationTime& time, std::uint64_t block) {
  // An empty `refreshed_block` equals no block, block 0 included.
  if (record_.refreshed_block == block) return {};
  for (const bool historical : {true, false}) {
    for (auto& [pair, source] : record_.processes) {
      if (std::holds_alternative<HistoricalSpotOracle>(source.source) != historical) continue;
      if (auto stepped = source.refresh(time, block); !stepped) return stepped;
    }
  }
  // Set only after both passes succeed. After a failure the same block is not taken as done, and
  // another call visits the sources from the start.
  record_.refreshed_block = block;
  return {};
}

sim::Result<double> SpotOracle::spot(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                                     const sim::ClockReading& clock) const {
  return get_spot(base, quote, clock.time(), clock.block());
}

sim::Result<double> SpotOracle::routed_spot(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                                            const sim::ClockReading& clock, fields::SpotRoute& route) const {
  // A route kept for these very symbols needs no text compared: a source's two tokens
  // always differ, so a pair with a source is never one token in itself.
  const bool kept =
      route.oracle == identity_.value() && route.base.same_block(base.text()) && route.quote.same_block(quote.text());
  if (!kept) {
    // Returns before the route is touched, so one kept for another pair survives this call.
    if (base == quote) return 1.0;
    // Made once per oracle object and pair: the entry stays where it is while the object
    // lives, as sources are only ever stepped in place.
    route = fields::SpotRoute{identity_.value(), base.text(), quote.text(), nullptr, false};
    // A null result is kept too: a pair priced by a path is not searched for here again, and goes
    // straight to `get_spot`.
    route.source = find_source(base, quote, route.inverted);
  }
  if (const auto* source = static_cast<const SourceEntry*>(route.source)) {
    // A failing source leaves the answer, its error included, to the full look-up.
    if (const auto value = source->second.value_at(clock.time(), clock.block()))
      return route.inverted ? 1 / *value : *value;
  }
  return get_spot(base, quote, clock.time(), clock.block());
}

}  // namespace kvq::spot
