#pragma once
// The column result classes: a query's rows held as one native array per field
// until Python asks for them. `describe()` names the columns and their types;
// `move_as_dict()` turns each column into a list, one at a time, emptying it as it
// goes, so a large answer is never held twice in full. When a large answer's columns
// are freed, by `move_as_dict()` or with their object, its memory goes back to the
// system (answer_memory.hpp).
//
// A class's value lists its columns as a tuple of `column("name", &Value::member)`
// in `columns`; the member's entry type fixes the type text and the Python value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bind/convert.hpp"
#include "bind/instance.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/value.hpp"
#include "tessarul/answer_memory.hpp"
#include "tessarul/field_desc.hpp"

namespace kvq::python {

// A decimal held as its text (one that BigDecimal cannot hold, such as NaN).
struct DecimalText {
  std::string text;
};

template <class Value, class Entry>
struct ColumnOf {
  using EntryType = Entry;
  const char* name;
  std::vector<Entry> Value::* member;
};

template <class Value, class Entry>
constexpr ColumnOf<Value, Entry> column(const char* name, std::vector<Entry> Value::* member) {
  return {name, member};
}

template <class Entry>
constexpr const char* column_type_text() {
  if constexpr (std::is_same_v<Entry, std::string>)
    return "Sequence[str]";
  else if constexpr (std::is_same_v<Entry, std::optional<std::string>>)
    return "Sequence[Optional[str]]";
  else if constexpr (std::is_same_v<Entry, std::optional<std::uint64_t>>)
    return "Sequence[Optional[int]]";
  else if constexpr (std::is_same_v<Entry, bool>)
    return "Sequence[bool]";
  else if constexpr (std::is_integral_v<Entry>)
    return "Sequence[int]";
  else if constexpr (std::is_same_v<Entry, double>)
    return "Sequence[float]";
  else if constexpr (std::is_same_v<Entry, market_data::BigDecimal> || std::is_same_v<Entry, DecimalText>)
    return "Sequence[decimal.Decimal]";
  else if constexpr (std::is_same_v<Entry, core::EthAddr>)
    return "Sequence[PyWallet]";
  else {
    static_assert(std::is_same_v<Entry, serial::Value>, "no column kind for this entry type");
    return "Sequence[PyJsonMap]";
  }
}

py::Ref column_entry_to_py(const market_data::BigDecimal& entry);
py::Ref column_entry_to_py(const DecimalText& entry);
py::Ref column_entry_to_py(const core::EthAddr& entry);
py::Ref column_entry_to_py(const serial::Value& entry);
template <class Entry>
py::Ref column_entry_to_py(const Entry& entry) {
  return py::to_python(entry);
}

// The list for `describe()`: one new FieldDesc per column, in column order.
template <class Value>
py::Ref describe_columns() {
  return std::apply(
      [](const auto&... columns) {
        py::Ref list = py::check(PyList_New(0));
        auto add = [&](const auto& c) {
          using Entry = typename std::remove_cvref_t<decltype(c)>::EntryType;
          py::Ref desc = py::wrap(field_desc_class, FieldDescValue{c.name, std::nullopt, column_type_text<Entry>()});
          py::check_status(PyList_Append(list.get(), desc.get()));
        };
        (add(columns), ...);
        return list;
      },
      Value::columns);
}

template <class Entry>
py::Ref take_column(std::vector<Entry>& entries) {
  py::Ref list = py::check(PyList_New(static_cast<Py_ssize_t>(entries.size())));
  Py_ssize_t index = 0;
  for (const Entry& entry : entries) PyList_SET_ITEM(list.get(), index++, column_entry_to_py(entry).release());
  std::vector<Entry>().swap(entries);
  return list;
}

// How many rows `value` holds: the length of its first column (all are equal).
template <class Value>
std::size_t row_count(const Value& value) {
  return (value.*(std::get<0>(Value::columns).member)).size();
}

// The dict for `move_as_dict()`: column name to list, in column order; each column
// is emptied as its list is made.
template <class Value>
py::Ref move_columns(Value& value) {
  const std::size_t rows = row_count(value);
  py::Ref dict = py::check(PyDict_New());
  std::apply(
      [&](const auto&... columns) {
        auto move = [&](const auto& c) {
          py::Ref list = take_column(value.*(c.member));
          py::check_status(PyDict_SetItemString(dict.get(), c.name, list.get()));
        };
        (move(columns), ...);
      },
      Value::columns);
  give_back_answer_memory(rows);
  return dict;
}

// A column class: an instance dropped with a large answer still in it gives the
// memory back, as `move_as_dict()` does.
template <class Value>
class ColumnClassDecl : public py::ClassDecl<Value> {
 public:
  constexpr explicit ColumnClassDecl(py::ClassOptions class_options) : py::ClassDecl<Value>(class_options) {
    this->dealloc = &dealloc_columns;
  }

 private:
  static void dealloc_columns(PyObject* self) {
    const std::size_t rows = row_count(py::detail::as_instance<Value>(self)->value);
    py::detail::dealloc_instance<Value>(self);
    give_back_answer_memory(rows);
  }
};

inline constexpr const char* kMoveAsDictDoc =
    "Move result structure into a Python dictionary, after which, the result structure will be empty.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "self: pytessarul result structure\n"
    "\n"
    "Returns:\n"
    "dict\n"
    "\n"
    "Examples\n"
    "--------\n"
    "\n"
    ">>> result = duvodidera.token_prices(source, \"UniswapV2\", \"0xdac17f958d2ee523a2206206994597c13d831ec7\", "
    "\"1 day\")\n"
    ">>> df = pandas.DataFrame.from_dict(result.move_as_dict())\n"
    "# df can be used as any pandas dataframe";

}  // namespace kvq::python

// The doc text of a column class's describe(), naming the class.
#define KVQ_DESCRIBE_DOC(CLASS_NAME)                                             \
  "Describe the fields with their name, doc, and type.\n"                        \
  "\n"                                                                           \
  "Returns\n"                                                                    \
  "-------\n"                                                                    \
  "Sequence[FieldDesc]\n"                                                        \
  "\n"                                                                           \
  "Examples\n"                                                                   \
  "--------\n"                                                                   \
  "\n"                                                                           \
  "```python\n"                                                                  \
  ">>> import pytessarul\n"                                                      \
  ">>> fields = duvodidera." CLASS_NAME                                          \
  ".describe()\n"                                                                \
  ">>> print(\"\\n\".join(f\"{f.name} ({f.type}): {f.doc}\" for f in fields))\n" \
  "```"

// Declares a column class `Name` over `Value`: no constructor, describe(),
// move_as_dict().
#define KVQ_COLUMN_CLASS(VAR, NAME, VALUE)                                                                   \
  constinit ::kvq::python::ColumnClassDecl<VALUE> VAR{{.name = NAME, .module = "kvq_sdk"}};                  \
  namespace {                                                                                                \
  ::kvq::py::Ref VAR##_move(VALUE& value) { return ::kvq::python::move_columns(value); }                     \
  auto VAR##_block = ::kvq::py::block<VAR>(                                                                  \
      ::kvq::py::static_method<"describe", &::kvq::python::describe_columns<VALUE>>(KVQ_DESCRIBE_DOC(NAME)), \
      ::kvq::py::method<"move_as_dict", &VAR##_move>(::kvq::python::kMoveAsDictDoc));                        \
  }
