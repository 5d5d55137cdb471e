#pragma once
// The spot oracle: the price of any token in any other at a block. Each configured
// pair has one source; a pair without a source of its own (in either direction) is
// priced along the unique chain of configured pairs joining its two tokens, whose
// paths are found once, when the oracle is made. The configured pairs must form
// one tree over the tokens and the numeraire.
//
// Lookups only read; `refresh`, once per processed block, is the only writer.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kvq/core/token_symbol.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/spot/execution_mode.hpp"
#include "kvq/spot/oracle_identity.hpp"
#include "kvq/spot/pair_key.hpp"
#include "kvq/spot/spot_oracle_error.hpp"
#include "kvq/spot/spot_process.hpp"

namespace kvq::spot {

// The oracle's saved members, in their written order.
struct SpotOracleRecord {
  core::TokenSymbol numeraire;
  ExecutionMode execution_mode;
  std::vector<core::TokenSymbol> tokens;                        // sorted by bytes, no repeats
  PairMap<SpotProcess> processes;                               // each source under its own pair
  PairMap<std::vector<core::TokenSymbol>> paths;                // pairs without a source: tokens from base to quote
  std::optional<std::uint64_t> refreshed_block = std::nullopt;  // the block of the last whole refresh
};

class SpotOracle final : public fields::SpotPrices {
 public:
  // Each source under its pair (no two for one pair: the builder refuses them),
  // the tokens, and the path of every ordered pair of distinct tokens that no
  // source serves. BadGraph when the pairs do not form one tree over the tokens.
  static std::expected<SpotOracle, SpotOracleError> create(core::TokenSymbol numeraire, ExecutionMode mode,
                                                           std::vector<SpotProcess> processes);
  // A saved oracle as it was written; nothing is rebuilt or checked.
  explicit SpotOracle(SpotOracleRecord record) : record_(std::move(record)) {}

  // The spot of `a` in `b`: 1 for one token; else from the pair's own source (an
  // opposite source inverted); else the product along the path. With neither,
  // NoDataSourceForThisPair(a/b); when the pair's own source failed, that failure
  // is kept as its cause.
  sim::Result<double> get_spot(const core::TokenSymbol& a, const core::TokenSymbol& b, const sim::SimulationTime& time,
                               std::uint64_t block) const;
  sim::Result<double> get_token_numeraire_spot(const core::TokenSymbol& token, const sim::SimulationTime& time,
                                               std::uint64_t block) const {
    return get_spot(token, record_.numeraire, time, block);
  }
  // The spot from a source of the pair itself, without paths.
  std::expected<double, sim::SimulatorError> get_pair_spot(const core::TokenSymbol& a, const core::TokenSymbol& b,
                                                           const sim::SimulationTime& time, std::uint64_t block) const;

  // Moves every source to the block: the historical ones first, then the others, so
  // that the first historical failure stops the visit before any stochastic source
  // has stepped. A refresh for the block of the last whole refresh changes nothing:
  // a block processed again does not move the prices a second time.
  std::expected<void, sim::SimulatorError> refresh(const sim::SimulationTime& time, std::uint64_t block);

  const core::TokenSymbol& numeraire() const override { return record_.numeraire; }
  std::span<const core::TokenSymbol> tokens() const override { return record_.tokens; }
  ExecutionMode execution_mode() const { return record_.execution_mode; }
  const PairMap<SpotProcess>& processes() const { return record_.processes; }
  const PairMap<std::vector<core::TokenSymbol>>& paths() const { return record_.paths; }
  const SpotOracleRecord& record() const { return record_; }

  sim::Result<double> spot(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                           const sim::ClockReading& clock) const override;
  // A route holds the pair's own source, so that a pair priced by one reads it with no
  // search; the others (a path, or a failing source) take `get_spot`'s way.
  sim::Result<double> routed_spot(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                                  const sim::ClockReading& clock, fields::SpotRoute& route) const override;

 private:
  using SourceEntry = PairMap<SpotProcess>::value_type;

  // The entry of the source of (a, b), or else of (b, a) with `inverted` set; none.
  const SourceEntry* find_source(const core::TokenSymbol& a, const core::TokenSymbol& b, bool& inverted) const;
  sim::Result<double> path_spot(const std::vector<core::TokenSymbol>& path, bool reversed,
                                const sim::SimulationTime& time, std::uint64_t block) const;

  SpotOracleRecord record_;
  OracleIdentity identity_;
};

}  // namespace kvq::spot

// {"numeraire", "execution_mode", "tokens", "processes", "paths", "refreshed_block"},
// the two maps keyed by pair text (a key given twice keeps the later entry); a
// missing "refreshed_block" (older documents) reads as none.
template <>
struct kvq::serial::Codec<kvq::spot::SpotOracleRecord> : kvq::serial::DeclaredRecord<kvq::spot::SpotOracleRecord> {};
template <>
struct kvq::serial::Codec<kvq::spot::SpotOracle> {
  static std::expected<kvq::spot::SpotOracle, Error> read(Reader& r);
  static Value write(const kvq::spot::SpotOracle& x, const WriteContext& w);
};
