#pragma once
// Parameters as a simulator build leaves them: a Uniswap v3 pool "pool" over
// WETH/USDC, Compound v2 over USDC and DAI, the agent alice, the spot oracle's
// tokens WETH and USDC in the reserved scopes, and the given custom functions.
#include <string>
#include <vector>

#include "kvq/lang/custom_function_table.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/lang/syntax_tree.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::lang::testing {

// 2024-01-01T00:00:00Z
inline constexpr sim::UtcTime kStartDate{std::chrono::seconds(1704067200)};

Parameters world_parameters(sim::UtcTime start = kStartDate, CustomFunctions functions = {});
SealedParameters sealed_world(sim::UtcTime start = kStartDate, CustomFunctions functions = {});

NumExpr local(std::string name);
NumExpr literal(std::int64_t value);
// A function whose body is the one statement `return body`.
CustomFunction returning(std::string name, std::vector<std::string> args, NumExpr body);
CustomFunctions table_of(std::vector<CustomFunction> functions);

}  // namespace kvq::lang::testing
