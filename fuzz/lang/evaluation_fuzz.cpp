// Any JSON text read as a custom function and as a condition tree, then
// evaluated and searched for fields without the checking pass (as trees read
// from a saved simulator are): a value or an error with a text, never a crash,
// whatever names, nesting or recursion the text holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/lang/collect_simulator_fields.hpp"
#include "kvq/lang/evaluate.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"

using namespace kvq;

namespace {

template <class T>
void expect_value_or_text(const std::expected<T, lang::LangError>& result) {
  if (!result && result.error().text().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fields::SimulatorRegistry registry = fields::registry_with_reserved_scopes();
  static const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const lang::FieldHistory history;
  const lang::EvalContext context(time, 7200, registry, history);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  lang::CustomFunctions functions;
  if (auto function = serial::from_json<lang::CustomFunction>(text)) {
    const std::vector<decimal::Decimal> arguments(function->args.size(), decimal::Decimal(1));
    const std::string name = function->name;
    functions.emplace(name, std::move(*function));
    expect_value_or_text(lang::eval_custom_function(functions.at(name), arguments, functions, context));
  }
  if (auto tree = serial::from_json<lang::BoolExpr>(text)) {
    lang::Locals locals;
    expect_value_or_text(lang::eval_bool_expr(*tree, functions, context, locals));
    expect_value_or_text(lang::collect_simulator_fields(*tree, functions));
  }
  return 0;
}
