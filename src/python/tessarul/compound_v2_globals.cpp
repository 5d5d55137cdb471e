// compound_v2_globals: the protocol-wide parameters over time, as
// CompoundV2GlobalsRowDataColumns.
#include <cstdint>
#include <optional>
#include <vector>

#include "bind/declare.hpp"
#include "kvq/market_data/cache/compound_v2_cached.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

// Three parallel arrays, one entry per row in each; the tuple below fixes the order in which
// describe() and move_as_dict() present them.
struct GlobalsColumnsValue {
  std::vector<std::int64_t> timestamp;
  std::vector<market_data::BigDecimal> close_factor, liquidation_incentive;

  static constexpr auto columns = std::tuple{
      column("timestamp", &GlobalsColumnsValue::timestamp), column("close_factor", &GlobalsColumnsValue::close_factor),
      column("liquidation_incentive", &GlobalsColumnsValue::liquidation_incentive)};
};

KVQ_COLUMN_CLASS(globals_columns_class, "CompoundV2GlobalsRowDataColumns", GlobalsColumnsValue)

py::Ref compound_v2_globals(const TessarulDataProviderValue& self, const std::optional<std::uint64_t>& begin_block,
                            const std::optional<std::uint64_t>& end_block, const std::optional<Instant>& begin,
                            const std::optional<Instant>& end) {
  // Each end of the range may come as a block or as an instant; bound_of folds the pair into one
  // value before the query, so a refusal there costs no request.
  auto begin_bound = bound_of(begin_block, begin);
  auto end_bound = bound_of(end_block, end);
  auto rows =
      run_query(self, "compound_v2_globals", [begin_bound, end_bound](const market_data::TessarulDataSource& source) {
        // The task reads its configuration from the source it is handed and holds its own copies
        // of both bounds.
        return market_data::compound_v2_globals_cached(source.config(), begin_bound, end_bound);
      });
  GlobalsColumnsValue c;
  // The loop variable is not const so that the decimals can be moved out; rows is not read again
  // afterwards.
  for (auto& row : rows) {
    c.timestamp.push_back(unix_seconds(row.timestamp));
    c.close_factor.push_back(std::move(row.close_factor));
    c.liquidation_incentive.push_back(std::move(row.liquidation_incentive));
  }
  // Moving hands the arrays to the Python object without copying them, and from then on that
  // object frees them.
  return py::wrap(globals_columns_class, std::move(c));
}

}  // namespace kvq::python
