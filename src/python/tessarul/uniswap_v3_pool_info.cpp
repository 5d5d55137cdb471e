// uniswap_v3_pool_info: one pool's static information, as UniswapV3PoolInfo.
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"
#include "tessarul/row_dict.hpp"
#include "values/utc_datetime.hpp"

namespace kvq::python {

// The row without its creation block, addresses as text, absent symbols empty.
struct PoolInfoRecord {
  // An absent symbol is stored as an empty string, so Python can't tell it from a symbol that is
  // really empty.
  std::string token0, token1, token0_symbol, token1_symbol;
  std::uint8_t token0_decimals = 0, token1_decimals = 0;
  sim::UtcTime created_at_timestamp;
  // Kept in its C++ form; the fee_tier getter makes the Python decimal at each read.
  market_data::BigDecimal fee_tier;
  std::int64_t tick_spacing = 0;
};

// constinit demands constant initialisation, so this object is ready before any dynamic
// initialiser runs, whatever the order of the translation units.
constinit py::ClassDecl<PoolInfoRecord> pool_info_class{{.name = "UniswapV3PoolInfo", .module = "kvq_sdk"}};

namespace {

// This getter and fee_tier below serve both the property and to_dict, so the two routes give the
// same Python type and value.
py::Ref created_at(const PoolInfoRecord& r) { return to_py_datetime(r.created_at_timestamp); }
py::Ref fee_tier(const PoolInfoRecord& r) { return py_decimal(r.fee_tier); }

// The keys repeat the property names by hand. A renamed or added field must be changed here, in
// pool_info_text and in pool_info_block together, or the three views of a pool will differ.
py::Ref pool_info_to_dict(const PoolInfoRecord& r) {
  return RowDict()
      .add("token0", r.token0)
      .add("token1", r.token1)
      .add("token0_symbol", r.token0_symbol)
      .add("token1_symbol", r.token1_symbol)
      .add("token0_decimals", r.token0_decimals)
      .add("token1_decimals", r.token1_decimals)
      .add("created_at_timestamp", created_at(r))
      .add("fee_tier", fee_tier(r))
      .add("tick_spacing", r.tick_spacing)
      .finish();
}

// The interpreter calls this through a C slot, so the body runs inside guarded_object and no C++
// exception is left to cross into C code.
PyObject* pool_info_text(PyObject* self) {
  return py::guarded_object([&] {
    const PoolInfoRecord& r = py::instance_of(pool_info_class, self)->value;
    // Everything is printed from the C++ values, without making Python objects: the time as query
    // text and the fee tier as plain digits. fmt prints a std::uint8_t as a number, so 18 decimals
    // read as 18 and not as a character.
    return py::to_py(fmt::format(
        "UniswapV3PoolInfo(token0='{}', token1='{}', token0_symbol='{}', token1_symbol='{}', token0_decimals={}, "
        "token1_decimals={}, created_at_timestamp={}, fee_tier={}, tick_spacing={})",
        r.token0, r.token1, r.token0_symbol, r.token1_symbol, r.token0_decimals, r.token1_decimals,
        market_data::time_query_text(r.created_at_timestamp), r.fee_tier.to_string(), r.tick_spacing));
  });
}

// Both text slots name the same function, so str() and repr() give the same text. The time and the
// fee tier are bound to getters because their stored types need converting; the other properties
// are bound straight to members.
auto pool_info_block = py::block<pool_info_class>(
    py::property<"token0", &PoolInfoRecord::token0>(), py::property<"token1", &PoolInfoRecord::token1>(),
    py::property<"token0_symbol", &PoolInfoRecord::token0_symbol>(),
    py::property<"token1_symbol", &PoolInfoRecord::token1_symbol>(),
    py::property<"token0_decimals", &PoolInfoRecord::token0_decimals>(),
    py::property<"token1_decimals", &PoolInfoRecord::token1_decimals>(),
    py::property<"created_at_timestamp", &created_at>(), py::property<"fee_tier", &fee_tier>(),
    py::property<"tick_spacing", &PoolInfoRecord::tick_spacing>(), py::method<"to_dict", &pool_info_to_dict>(),
    py::type_slot(Py_tp_str, &pool_info_text), py::type_slot(Py_tp_repr, &pool_info_text));

}  // namespace

py::Ref uniswap_v3_pool_info(const TessarulDataProviderValue& self, std::string_view contract) {
  constexpr std::string_view kMethod = "uniswap_v3_pool_info";
  market_data::Asset asset = contract_asset(kMethod, contract);
  auto row = run_query(self, kMethod, [asset](const market_data::TessarulDataSource& source) {
    return market_data::uniswap_v3_pool_info_cached(source.config(), asset);
  });
  // Must come before the record is built, since that dereferences the row.
  if (!row) raise_not_found(kMethod);
  // The record is filled by position, so the values must follow the order in which its members are
  // declared. Four strings and two decimals stand side by side, and swapping two of the same type
  // would still compile.
  return py::wrap(pool_info_class,
                  PoolInfoRecord{row->token0.to_string(), row->token1.to_string(), row->token0_symbol.value_or(""),
                                 row->token1_symbol.value_or(""), row->token0_decimals, row->token1_decimals,
                                 row->created_at_timestamp, std::move(row->fee_tier), row->tick_spacing});
}

}  // namespace kvq::python
