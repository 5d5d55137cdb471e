#pragma once
// The spot oracle's configuration while a simulation is built, and the step that
// turns it into the oracle.
#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "kvq/core/token_symbol.hpp"
#include "kvq/spot/execution_mode.hpp"
#include "kvq/spot/spot_oracle.hpp"
#include "kvq/spot/spot_process.hpp"

namespace kvq::spot {

struct SpotOracleBuilder {
  std::vector<core::TokenSymbol> mandatory_tokens;
  std::vector<SpotProcess> processes;
  core::TokenSymbol numeraire;
  ExecutionMode execution_mode = ExecutionMode::Simulation;

  // Mandatory tokens, then repeated processes ("Duplicate processes: [...]"), then
  // the oracle itself. The mandatory tokens are not kept.
  std::expected<SpotOracle, SpotOracleError> build() &&;
};

// The position in `mandatory_tokens` of the first that is neither the numeraire nor a
// token of some process; none when every one is priced.
std::optional<std::size_t> first_unpriced_mandatory_token(const SpotOracleBuilder& builder);

// That token as the error MissingMandatoryToken.
std::expected<void, SpotOracleError> check_mandatory_tokens(const SpotOracleBuilder& builder);

// A process whose market an earlier one prices already: the same pair or its reverse.
// Positions in the processes.
struct RepeatedProcess {
  std::size_t earlier = 0;
  std::size_t later = 0;
};
// The first such process, with the earlier one; none when each prices a market of its
// own.
std::optional<RepeatedProcess> first_repeated_process(const std::vector<SpotProcess>& processes);

// The pairs already taken by an earlier process, each process's pair taken in its
// own orientation and then reversed; each repeat once, in the order met.
std::vector<PairKey> find_duplicate_processes(const std::vector<SpotProcess>& processes);

}  // namespace kvq::spot
