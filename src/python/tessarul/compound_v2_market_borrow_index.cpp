// compound_v2_market_borrow_index: a market's borrow index at a point, as
// CompoundV2MarketBorrowIndex, or None.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "kvq/market_data/cache/compound_v2_cached.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"
#include "tessarul/row_dict.hpp"

namespace kvq::python {

// Keeps the index as a big integer, so no digits are lost before Python asks for it.
struct BorrowIndexRecord {
  std::int64_t timestamp = 0;
  std::uint64_t block_number = 0;
  market_data::BigInt borrow_index;
};

constinit py::ClassDecl<BorrowIndexRecord> borrow_index_class{
    {.name = "CompoundV2MarketBorrowIndex", .module = "kvq_sdk"}};

namespace {

// Serves both the property and to_dict, so the two give the same Python int.
py::Ref borrow_index(const BorrowIndexRecord& r) { return py_int(r.borrow_index); }

// The keys match the property names and are added in the same order.
py::Ref borrow_index_to_dict(const BorrowIndexRecord& r) {
  return RowDict()
      .add("timestamp", r.timestamp)
      .add("block_number", r.block_number)
      .add("borrow_index", borrow_index(r))
      .finish();
}

// Fills both the str and repr slots. instance_of checks the type inside the guard, so its error
// becomes an ordinary Python exception.
PyObject* borrow_index_text(PyObject* self) {
  return py::guarded_object([&] {
    const BorrowIndexRecord& r = py::instance_of(borrow_index_class, self)->value;
    // Our own digits: Python's int-to-text conversion refuses more than 4,300 digits.
    return py::to_py(fmt::format("CompoundV2MarketBorrowIndex(timestamp={}, block_number={}, borrow_index={})",
                                 r.timestamp, r.block_number, r.borrow_index.to_string()));
  });
}

// borrow_index goes through its function, since the big integer needs its own conversion, while
// the other two fields are bound directly as members.
auto borrow_index_block = py::block<borrow_index_class>(
    py::property<"timestamp", &BorrowIndexRecord::timestamp>(),
    py::property<"block_number", &BorrowIndexRecord::block_number>(), py::property<"borrow_index", &borrow_index>(),
    py::method<"to_dict", &borrow_index_to_dict>(), py::type_slot(Py_tp_str, &borrow_index_text),
    py::type_slot(Py_tp_repr, &borrow_index_text));

}  // namespace

py::Ref compound_v2_market_borrow_index(const TessarulDataProviderValue& self, std::string_view market,
                                        std::string_view event_type, const std::optional<std::uint64_t>& at_block,
                                        const std::optional<Instant>& at) {
  constexpr std::string_view kMethod = "compound_v2_market_borrow_index";
  // The address is resolved on the caller's side, before the query; kMethod is passed along to
  // name the method concerned.
  market_data::Asset asset = contract_asset(kMethod, market);
  auto bound = bound_of(at_block, at);
  // event_type is copied into a std::string because the view points into the caller's argument,
  // and the task can outlive an interrupted caller. The asset and the bound are captured by value
  // for the same reason.
  auto row =
      run_query(self, kMethod,
                [asset, event_type = std::string(event_type), bound](const market_data::TessarulDataSource& source) {
                  return market_data::compound_v2_market_borrow_index_cached(source.config(), asset, event_type, bound);
                });
  // No row is a normal answer here and becomes None, unlike compound_v2_market_snapshot, which
  // goes to raise_not_found. The check must precede the dereferences below.
  if (!row) return py::Ref::borrow(Py_None);
  // The timestamp is reduced to Unix seconds, and the index is moved out because row is not used
  // again.
  return py::wrap(borrow_index_class,
                  BorrowIndexRecord{unix_seconds(row->timestamp), row->block_number, std::move(row->borrow_index)});
}

}  // namespace kvq::python
