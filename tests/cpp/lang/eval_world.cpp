/*
 * Parses a textual value and appends it to the named field's history in call order, without
 * sorting.
 */
#include "lang/eval_world.hpp"

namespace kvq::lang::testing {

void EvalWorld::observe(std::string_view name, std::uint64_t block, std::string_view value) {
  const auto parsed = value == "NaN" ? decimal::Decimal::nan() : *decimal::Decimal::from_str(value);
  history[field_of(registry(), name)].push_back({block, parsed});
}

}  // namespace kvq::lang::testing
