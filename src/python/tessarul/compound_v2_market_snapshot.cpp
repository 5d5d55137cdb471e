// compound_v2_market_snapshot: a Compound v2 market's latest recorded state up to a
// point, as CompoundV2MarketSnapshot.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "kvq/market_data/cache/compound_v2_cached.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

using Snapshot = market_data::CompoundV2MarketSnapshot;

// The query's own result type is the instance value, so no separate record is filled and the
// properties read its members directly.
constinit py::ClassDecl<Snapshot> snapshot_class{{.name = "CompoundV2MarketSnapshot", .module = "kvq_sdk"}};

namespace {

// One conversion for the property, the dict and the text, so all three show the same whole
// seconds.
std::int64_t timestamp_seconds(const Snapshot& s) { return unix_seconds(s.timestamp); }

// Turns one decimal member into a Python Decimal, or None when it is optional and empty. The
// member is a template argument, so each instantiation is a plain function that a property can
// bind.
template <auto Member>
py::Ref decimal_property(const Snapshot& s) {
  // Decided at compile time from the member's type: one with has_value() is treated as optional. A
  // field that later becomes optional needs no change here.
  if constexpr (requires { (s.*Member).has_value(); }) {
    if (!(s.*Member)) return py::Ref::borrow(Py_None);
    return py_decimal(*(s.*Member));
  } else {
    return py_decimal(s.*Member);
  }
}

// The text counterpart of decimal_property, with the same optional test. It writes None for an
// empty member, matching what the property returns.
template <auto Member>
std::string decimal_text(const Snapshot& s) {
  if constexpr (requires { (s.*Member).has_value(); })
    return (s.*Member) ? (s.*Member)->to_string() : std::string("None");
  else
    return (s.*Member).to_string();
}

// The decimal fields after the four integers, in property order.
// clang-format off
#define KVQ_SNAPSHOT_DECIMALS(X) \
  X(underlying_price_eth) \
  X(underlying_price_usd) \
  X(cash) \
  X(exchange_rate) \
  X(collateral_factor) \
  X(reserve_factor) \
  X(reserves) \
  X(total_supply) \
  X(borrow_rate) \
  X(total_borrow) \
  X(supply_rate) \
  X(utilization) \
  X(multiplier) \
  X(base_rate) \
  X(multiplier_per_block) \
  X(jump_multiplier_per_block) \
  X(blocks_per_year) \
  X(kink) \
  X(base_rate_per_block)
// clang-format on

py::Ref snapshot_to_dict(const Snapshot& s) {
  py::Ref dict = py::check(PyDict_New());
  // PyDict_SetItemString takes its own reference to the value, so the one held by the parameter
  // can be dropped when the lambda returns.
  auto add = [&](const char* name, py::Ref value) {
    py::check_status(PyDict_SetItemString(dict.get(), name, value.get()));
  };
  add("timestamp", py::to_python(timestamp_seconds(s)));
  add("event_block_number", py::to_python(s.event_block_number));
  add("event_index", py::to_python(s.event_index));
  add("underlying_decimals", py::to_python(s.underlying_decimals));
// The key and the member come from the same token, so they cannot drift apart, but renaming a
// member also renames its Python key. For cash this expands to add("cash",
// decimal_property<&Snapshot::cash>(s)).
#define KVQ_ADD(NAME) add(#NAME, decimal_property<&Snapshot::NAME>(s));
  KVQ_SNAPSHOT_DECIMALS(KVQ_ADD)
#undef KVQ_ADD
  return dict;
}

PyObject* snapshot_text(PyObject* self) {
  return py::guarded_object([&] {
    const Snapshot& s = py::instance_of(snapshot_class, self)->value;
    // The parenthesis stays open: the macro below appends each decimal with its own leading comma,
    // and the return closes it.
    std::string text = fmt::format(
        "CompoundV2MarketSnapshot(timestamp={}, event_block_number={}, event_index={}, underlying_decimals={}",
        timestamp_seconds(s), s.event_block_number, s.event_index, s.underlying_decimals);
// Adjacent string literals join, so cash gives ", cash=" followed by its text.
#define KVQ_TEXT(NAME) text += ", " #NAME "=" + decimal_text<&Snapshot::NAME>(s);
    KVQ_SNAPSHOT_DECIMALS(KVQ_TEXT)
#undef KVQ_TEXT
    return py::to_py(text + ")");
  });
}

// The comma leads because the macro list follows the last integer property directly in the
// argument list. With it trailing, the first decimal would lack a separator and the last would
// leave two commas before to_dict.
#define KVQ_PROPERTY(NAME) , py::property<#NAME, &decimal_property<&Snapshot::NAME>>()
auto snapshot_block = py::block<snapshot_class>(
    py::property<"timestamp", &timestamp_seconds>(),
    py::property<"event_block_number", &Snapshot::event_block_number>(),
    py::property<"event_index", &Snapshot::event_index>(),
    py::property<"underlying_decimals", &Snapshot::underlying_decimals>() KVQ_SNAPSHOT_DECIMALS(KVQ_PROPERTY),
    py::method<"to_dict", &snapshot_to_dict>(), py::type_slot(Py_tp_str, &snapshot_text),
    py::type_slot(Py_tp_repr, &snapshot_text));
#undef KVQ_PROPERTY
#undef KVQ_SNAPSHOT_DECIMALS

}  // namespace

// Checks the market and folds the block or instant into one bound first, then runs the query.
// exclusive_upper_bound is passed through untouched to the cached lookup.
py::Ref compound_v2_market_snapshot(const TessarulDataProviderValue& self, std::string_view market,
                                    bool exclusive_upper_bound, const std::optional<std::uint64_t>& at_block,
                                    const std::optional<Instant>& at) {
  constexpr std::string_view kMethod = "compound_v2_market_snapshot";
  market_data::Asset asset = contract_asset(kMethod, market);
  auto bound = bound_of(at_block, at);
  // Everything is captured by value, since the task may still run after an interrupt has released
  // the caller.
  auto snapshot =
      run_query(self, kMethod, [asset, exclusive_upper_bound, bound](const market_data::TessarulDataSource& source) {
        return market_data::compound_v2_market_snapshot_cached(source.config(), asset, exclusive_upper_bound, bound);
      });
  // A missing snapshot is an error here, not None, and the dereference below depends on this
  // check.
  if (!snapshot) raise_not_found(kMethod);
  // Moves the snapshot out of the optional, sparing a copy of its many decimals.
  return py::wrap(snapshot_class, *std::move(snapshot));
}

}  // namespace kvq::python
