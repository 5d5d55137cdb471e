// uniswap_v3_pool_slot0_data: a pool's latest slot0 at a bound, as
// UniswapV3PoolSlot0Data, or None.
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "tessarul/block_number_or_timestamp.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"
#include "tessarul/row_dict.hpp"

namespace kvq::python {

// The zero defaults only matter for a record built without values; uniswap_v3_pool_slot0_data
// fills all four members.
struct Slot0Record {
  std::int64_t timestamp = 0;
  std::uint64_t block_number = 0;
  std::int32_t tick = 0;
  // The square root of the price scaled by 2^96, which is too wide for a 64-bit integer: a raw
  // price of 1 is already 79228162514264337593543950336.
  market_data::BigUint sqrt_price_ratio_x96;
};

constinit py::ClassDecl<Slot0Record> slot0_class{{.name = "UniswapV3PoolSlot0Data", .module = "kvq_sdk"}};

namespace {

// Makes a Python int from the big integer, for both the property and to_dict.
py::Ref sqrt_price(const Slot0Record& r) { return py_int(r.sqrt_price_ratio_x96); }

py::Ref slot0_to_dict(const Slot0Record& r) {
  return RowDict()
      .add("timestamp", r.timestamp)
      .add("block_number", r.block_number)
      .add("tick", r.tick)
      .add("sqrt_price_ratio_x96", sqrt_price(r))
      .finish();
}

// Serves str() and repr() alike. The timestamp is printed as the stored Unix seconds, not as a
// date.
PyObject* slot0_text(PyObject* self) {
  return py::guarded_object([&] {
    const Slot0Record& r = py::instance_of(slot0_class, self)->value;
    // Our own digits: Python's int-to-text conversion refuses more than 4,300 digits.
    return py::to_py(
        fmt::format("UniswapV3PoolSlot0Data(timestamp={}, block_number={}, tick={}, sqrt_price_ratio_x96={})",
                    r.timestamp, r.block_number, r.tick, r.sqrt_price_ratio_x96.to_string()));
  });
}

// Three properties read their members directly; the square-root price goes through its getter
// because its C++ type has to be converted.
auto slot0_block = py::block<slot0_class>(
    py::property<"timestamp", &Slot0Record::timestamp>(), py::property<"block_number", &Slot0Record::block_number>(),
    py::property<"tick", &Slot0Record::tick>(), py::property<"sqrt_price_ratio_x96", &sqrt_price>(),
    py::method<"to_dict", &slot0_to_dict>(), py::type_slot(Py_tp_str, &slot0_text),
    py::type_slot(Py_tp_repr, &slot0_text));

}  // namespace

py::Ref uniswap_v3_pool_slot0_data(const TessarulDataProviderValue& self, std::string_view contract,
                                   const BlockNumberOrTimestampValue& date) {
  constexpr std::string_view kMethod = "uniswap_v3_pool_slot0_data";
  market_data::Asset asset = contract_asset(kMethod, contract);
  // The init-capture reuses the name: inside the lambda `date` is the unwrapped bound, copied, and
  // not the wrapper parameter.
  auto row = run_query(self, kMethod, [asset, date = date.value](const market_data::TessarulDataSource& source) {
    return source.uniswap_v3_pool_slot0_data_task(asset, date);
  });
  // A pool without a slot0 at the bound is an ordinary answer here, so None is returned where
  // uniswap_v3_pool_info would raise. Py_None is not owned by this code, hence borrow and not
  // steal.
  if (!row) return py::Ref::borrow(Py_None);
  // Filled by position, in the order of the members. The big integer is moved because the row is
  // not used afterwards.
  return py::wrap(slot0_class, Slot0Record{unix_seconds(row->timestamp), row->block_number, row->tick,
                                           std::move(row->sqrt_price_ratio_x96)});
}

}  // namespace kvq::python
