// get_univ3_pool_info: the pool that best represents a token pair, as a dict in the
// order of the engine's description.
#include <string>

#include "bind/convert.hpp"
#include "kvq/market_data/engine_access/pool_lookup.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {
namespace {

// Numbers become floats and texts strs; anything else has no Python form here.
py::Ref scalar_to_py(const serial::Value& value) {
  // Integers become floats as well, so 3000 arrives as 3000.0 and one above 2^53 may be rounded.
  if (value.kind() == serial::Kind::UInt) return py::to_py(static_cast<double>(value.as_uint()));
  if (value.kind() == serial::Kind::NegInt) return py::to_py(static_cast<double>(value.as_negint()));
  if (value.kind() == serial::Kind::Float) return py::to_py(value.as_float());
  if (value.is_text()) return py::to_py(value.as_text());
  // The empty Ref means "leave this out" and sets no Python exception; the callers test for it.
  return {};
}

// Arrays are converted one level deep, and an element without a Python form is dropped: [1, [2],
// "a"] becomes [1.0, "a"]. An empty array still yields a list, so its key stays in the dict.
py::Ref entry_to_py(const serial::Value& value) {
  if (!value.is_array()) return scalar_to_py(value);
  py::Ref list = py::check(PyList_New(0));
  for (const serial::Value& item : value.items())
    if (py::Ref element = scalar_to_py(item)) py::check_status(PyList_Append(list.get(), element.get()));
  return list;
}

}  // namespace

py::Ref get_univ3_pool_info(const TessarulDataProviderValue& self, std::string_view token0, std::string_view token1,
                            std::string_view token0_address, std::string_view token1_address) {
  // The lambda owns copies of the four texts because the task may outlive this call after an
  // interrupt, when the views could be dangling.
  auto description = run_query(
      self, "get_pool_info",
      [token0 = std::string(token0), token1 = std::string(token1), token0_address = std::string(token0_address),
       token1_address = std::string(token1_address)](const market_data::TessarulDataSource& source) {
        return market_data::get_pool_info(source.config(), token0, token1, token0_address, token1_address);
      });
  py::Ref dict = py::check(PyDict_New());
  for (std::size_t i = 0; i < description.member_count(); ++i) {
    const serial::Value& key = description.key(i);
    // Members with a non-text key are skipped, and so are those whose value converts to nothing.
    // Should a key repeat, the later value replaces the earlier one.
    if (!key.is_text()) continue;
    if (py::Ref value = entry_to_py(description.member(i)))
      py::check_status(PyDict_SetItem(dict.get(), py::to_py(key.as_text()).get(), value.get()));
  }
  return dict;
}

}  // namespace kvq::python
