/*
 * Looks up one token and returns it as a kvq_sdk.TokenInfo object. The query's row is flattened
 * into a TokenInfoRecord, which the properties, to_dict and the text form all read, so a new field
 * has to be added in each of these places.
 */
#include "tessarul/token_info.hpp"

#include <fmt/format.h>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"
#include "tessarul/row_dict.hpp"

namespace kvq::python {

constinit py::ClassDecl<TokenInfoRecord> token_info_class{{.name = "TokenInfo", .module = "kvq_sdk"}};

TokenInfoRecord token_info_record(const market_data::TokenInfo& row) {
  // A missing name or symbol becomes an empty string, so Python gets a str and not None.
  return {row.address.to_string(), row.name.value_or(""), row.symbol.value_or(""), row.decimals, row.verified};
}

namespace {

py::Ref token_info_to_dict(const TokenInfoRecord& r) {
  // The order of the calls is the order of the keys in the dict.
  return RowDict()
      .add("address", r.address)
      .add("name", r.name)
      .add("symbol", r.symbol)
      .add("decimals", r.decimals)
      .add("verified", r.verified)
      .finish();
}

PyObject* token_info_text(PyObject* self) {
  // The interpreter calls this slot directly, and a C++ exception must not escape into it, hence
  // the guard.
  return py::guarded_object([&] {
    const TokenInfoRecord& r = py::instance_of(token_info_class, self)->value;
    return py::to_py(fmt::format("TokenInfo(address='{}', name='{}', symbol='{}', decimals={}, verified={})", r.address,
                                 r.name, r.symbol, r.decimals, r.verified));
  });
}

// One function fills both slots, so str() and repr() give the same text.
auto token_info_block = py::block<token_info_class>(
    py::property<"address", &TokenInfoRecord::address>(), py::property<"name", &TokenInfoRecord::name>(),
    py::property<"symbol", &TokenInfoRecord::symbol>(), py::property<"decimals", &TokenInfoRecord::decimals>(),
    py::property<"verified", &TokenInfoRecord::verified>(), py::method<"to_dict", &token_info_to_dict>(),
    py::type_slot(Py_tp_str, &token_info_text), py::type_slot(Py_tp_repr, &token_info_text));

}  // namespace

py::Ref token_info(const TessarulDataProviderValue& self, std::string_view blockchain, std::string_view token) {
  require_ethereum("token_info", blockchain);
  // The descriptor holds its own data, so the lambda can copy it into the task without keeping the
  // borrowed text.
  auto descriptor = token_descriptor(token);
  auto row = run_query(self, "token_info", [descriptor](const market_data::TessarulDataSource& source) {
    return source.token_info_task(descriptor);
  });
  // A query that fails has already raised inside run_query with its cause; this is the query that
  // succeeded but found no row.
  if (!row) raise_not_found("token_info");
  return py::wrap(token_info_class, token_info_record(*row));
}

}  // namespace kvq::python
