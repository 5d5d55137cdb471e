/*
 * Finds the simulation field that an aggregated series refers to and tells global fields from the
 * rest. A name still unresolved, or an identifier local to an expression, comes back as a
 * LangError.
 */
#include <fmt/format.h>

#include "kvq/fields/global_field.hpp"
#include "kvq/lang/detail/tree_operands.hpp"

namespace kvq::lang::detail {

LangError unresolved_name(const core::RawIdentifier& raw) {
  return LangError(fmt::format("Unresolved name '{}'", raw.to_string()));
}

std::expected<const fields::SimulationField*, LangError> series_field(const VecExpr& series) {
  // The explicit reference return type avoids a copy, so the field pointer returned below points
  // into `series` and lives no longer than that tree.
  const Identifier& id = std::visit([](const auto& node) -> const Identifier& { return node.id; }, series.node);
  if (const auto* field = std::get_if<Identifier::Field>(&id.value)) return &field->field;
  if (const auto* raw = std::get_if<Identifier::Unchecked>(&id.value))
    return std::unexpected(unresolved_name(raw->raw));
  return std::unexpected(LangError("Local identifier not supported; Vec is required for aggregation"));
}

bool is_global_field(const fields::SimulationField& field) {
  const auto* base = std::get_if<fields::BaseField>(&field.value());
  return base != nullptr && base->field->is<fields::GlobalField>();
}

}  // namespace kvq::lang::detail
