/*
 * Converts the column entries that need more than the generic to_python template: decimals,
 * addresses and JSON values.
 */
#include "tessarul/columns.hpp"

#include "kvq/base/panic.hpp"
#include "tessarul/conversions.hpp"
#include "values/pythonize.hpp"

namespace kvq::python {

py::Ref column_entry_to_py(const market_data::BigDecimal& entry) { return py_decimal(entry); }

py::Ref column_entry_to_py(const DecimalText& entry) { return py_decimal_from_text(entry.text); }

py::Ref column_entry_to_py(const core::EthAddr& entry) { return py::to_py(entry.to_string()); }

py::Ref column_entry_to_py(const serial::Value& entry) {
  auto value = pythonize(entry);
  // A value that cannot be converted panics instead of raising a Python error.
  if (!value) kvq::panic(value.error());
  return *std::move(value);
}

}  // namespace kvq::python
