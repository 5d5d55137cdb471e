/*
 * Applies the rules that a schema cannot express to entries already read into records. The two
 * protocol-level functions walk the pool lists and hand each pool to a check for its state type,
 * collecting findings in one report under the path where they arose. Generated-transaction pools
 * differ: their parameter sets are checked as a nested collection whose findings come back as a
 * single message. Nothing here changes a record or stops at the first finding.
 */
#include "kvq/config/uniswap_v3_checks.hpp"

#include <variant>

#include "kvq/config/rule_checks.hpp"
#include "kvq/core/keyed_collection.hpp"
#include "kvq/decimal/decimal_range.hpp"

namespace kvq::config {
namespace {

using core::ChildPath;
using core::PathProvider;
using core::ValidationReport;
using decimal::Decimal;
using namespace uniswap_v3;

// Inclusive: 10 passes and 9 is reported.
constexpr std::uint64_t kMinTickSpacing = 10;

// The path text is built only when there is a message, so a passing check does not pay for it.
void add_if(std::optional<std::string> message, const PathProvider& where, ValidationReport& report) {
  if (message) report.add(where.path(), std::move(*message));
}

// max below min fails at "max", min above max at "min": both, when they cross.
void validate_uniform(const UniformDistribution& uniform, const PathProvider& where, ValidationReport& report) {
  // With min 5 and max 3, max is held to at least 5 and min to at most 3, so both keys are
  // reported. A bound that is NaN gives no limit to compare with, and the check that would use it
  // is skipped.
  const Decimal& min = uniform.min.value;
  const Decimal& max = uniform.max.value;
  if (!min.is_nan())
    add_if(decimal::validate_decimal_range(max, min.to_f64(), std::nullopt), ChildPath(where, "max"), report);
  if (!max.is_nan())
    add_if(decimal::validate_decimal_range(min, std::nullopt, max.to_f64()), ChildPath(where, "min"), report);
}

// The weights' exact decimal sum must be 1; an absent weight or an overflow leaves
// no sum, which is never 1.
void validate_discrete(const Discrete& discrete, const PathProvider& where, ValidationReport& report) {
  const ChildPath weights(where, "weights");
  // Signs are checked apart from the sum. Weights of -0.5 and 1.5 add up to 1, yet the first is
  // still reported.
  for (std::size_t i = 0; i < discrete.weights.size(); ++i)
    decimal::validate_decimal_non_negative(discrete.weights[i].value, ChildPath(weights, i), report);
  // Returning here keeps an empty list to one finding; otherwise its sum of 0 would be reported
  // too.
  if (discrete.weights.empty()) {
    report.add(weights.path(), "array cannot be empty");
    return;
  }
  // Added as decimals and compared without a tolerance: 0.7, 0.2 and 0.1 make exactly 1, where
  // binary floating point can fall just short.
  Decimal sum = Decimal::from_u64(0);
  for (const sim::Amount& weight : discrete.weights) sum = sum + weight.value;
  const Decimal expected = Decimal::from_f64(1.0);
  if (!sum.is_nan() && sum == expected) return;
  report.add(weights.path(), "sum of array must equal to " + expected.to_string() + ", is equal to " + sum.to_string());
}

// A normal distribution has no rule; both discrete kinds have the same.
void validate_value_distribution(const ValueDistribution& distribution, const PathProvider& where,
                                 ValidationReport& report) {
  // The discrete kinds are both handled as Discrete, so they are selected by index. Reordering the
  // variant's alternatives means updating the 2 and the 3.
  if (const auto* uniform = std::get_if<UniformDistribution>(&distribution.kind))
    validate_uniform(*uniform, where, report);
  else if (const auto* discrete = std::get_if<2>(&distribution.kind))
    validate_discrete(*discrete, where, report);
  else if (const auto* two_dim = std::get_if<3>(&distribution.kind))
    validate_discrete(*two_dim, where, report);
}

void validate_params(const TransactionGenerationParams& params, const PathProvider& where, ValidationReport& report) {
  // Works for any frequency kind that has this field; a kind without it would not compile. The
  // explicit return type yields a reference into `params` instead of a copy.
  const sim::Amount& users =
      std::visit([](const auto& d) -> const sim::Amount& { return d.nb_of_users_to_simulate; }, params.frequency.kind);
  // The path leaves out the variant key: frequency.nb_of_users_to_simulate, with no "poisson" or
  // "linear" in between.
  decimal::validate_decimal_non_negative(users.value,
                                         ChildPath(ChildPath(where, "frequency"), "nb_of_users_to_simulate"), report);
  // An absent spacing is accepted.
  if (params.tick_spacing && params.tick_spacing->value < kMinTickSpacing)
    report.add(ChildPath(where, "tick_spacing").path(), "lower than " + std::to_string(kMinTickSpacing));
  core::validate_keyed_collection_into(params.values, where, "values", report, &validate_value_distribution);
}

void validate_custom_pool(const Pool<UniswapV3CustomState>& pool, const PathProvider& where, ValidationReport& report) {
  const ChildPath data(where, "data");
  // Only the sign is checked; no upper limit is set on the fee tier or the balance.
  decimal::validate_decimal_non_negative(pool.data.fee_tier.value, ChildPath(data, "fee_tier"), report);
  decimal::validate_decimal_non_negative(pool.data.initial_balance.amount.value,
                                         ChildPath(ChildPath(data, "initial_balance"), "amount"), report);
  check_token_symbol(pool.data.symbol_token0.as_str(), ChildPath(data, "symbol_token0"), report);
  check_token_symbol(pool.data.symbol_token1.as_str(), ChildPath(data, "symbol_token1"), report);
  check_identifier_or_addr(pool.pool_name, ChildPath(where, "pool_name"), report);
}

void validate_generation_pool(const Pool<TransactionGeneration>& pool, const PathProvider& where,
                              ValidationReport& report) {
  // However many parameter sets break a rule, they make one finding at "data", since their
  // messages arrive already joined.
  add_if(validate_transaction_generation(pool.data), ChildPath(where, "data"), report);
  check_identifier_or_addr(pool.pool_name, ChildPath(where, "pool_name"), report);
}

// For states with no rule of their own: only the pool's name is checked, and `data` is not looked
// at.
template <class T>
void validate_pool_name(const Pool<T>& pool, const PathProvider& where, ValidationReport& report) {
  check_identifier_or_addr(pool.pool_name, ChildPath(where, "pool_name"), report);
}

// Each pool under pools[i] below `where`.
template <class T, class Check>
void validate_pools(const Pools<T>& pools, const PathProvider& where, const Check& check, ValidationReport& report) {
  const ChildPath list(where, "pools");
  for (std::size_t i = 0; i < pools.pools.size(); ++i) check(pools.pools[i], ChildPath(list, i), report);
}

}  // namespace

// validate_params runs on each named set, and in turn runs the same kind of nested check over that
// set's "values".
std::optional<std::string> validate_transaction_generation(const TransactionGeneration& generation) {
  return core::validate_keyed_collection(generation, &validate_params);
}

ValidationReport validate_uniswap_v3_protocol(const UniswapV3Protocol& protocol) {
  ValidationReport report;
  const core::RootPath root;
  const ChildPath initial_state(root, "initial_state");
  // Each section is optional and an absent one is skipped, so an entry with none of them gives an
  // empty report. The temporary ChildPath lives until the call returns, which is long enough
  // because findings are added with their path already worked out.
  if (const auto& custom = protocol.initial_state.custom_state)
    validate_pools(*custom, ChildPath(initial_state, "custom_state"), &validate_custom_pool, report);
  if (const auto& historical = protocol.initial_state.historical_state)
    validate_pools(*historical, ChildPath(initial_state, "historical_state"),
                   &validate_pool_name<UniswapV3HistoricalState>, report);
  if (const auto& generation = protocol.random_generation_params)
    validate_pools(*generation, ChildPath(root, "random_generation_params"), &validate_generation_pool, report);
  return report;
}

ValidationReport validate_uniswap_v3_backtest_pools(const Pools<UniswapV3HistoricalState>& pools) {
  ValidationReport report;
  // The entry is itself the pool list, so paths start at "pools", as in pools[0].pool_name.
  validate_pools(pools, core::RootPath(), &validate_pool_name<UniswapV3HistoricalState>, report);
  return report;
}

}  // namespace kvq::config
