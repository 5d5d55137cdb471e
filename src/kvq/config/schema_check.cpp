/*
 * Checks configuration values against schemas and shapes the errors a user sees when a check or a
 * later read fails. The common section is checked before the entry, and both come back together
 * only when both pass. Schema texts are normalised on reading, so that definitions stand under a
 * single key.
 */
#include "kvq/config/schema_check.hpp"

#include <fmt/format.h>

#include <utility>

#include "kvq/config/field_place.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::config {

namespace {

// A schema that could not be obtained fails here with its own error, before the value is looked
// at.
std::expected<serial::Value, ErrorChain> validated(serial::Value value, const ObtainedSchema& schema) {
  if (!schema) return std::unexpected(schema.error());
  return serial::validate_json_value(std::move(value), *schema);
}

}  // namespace

// Each `context` goes in front of what is there, so the text reads place, then the fixed phrase,
// then the reader's error.
ErrorChain unreadable_after_validation(const serial::Error& error, std::string_view entry_path) {
  ErrorChain chain = ErrorChain(error.text()).context("Invalid JSON after validation");
  if (auto place = field_place(error, entry_path)) return std::move(chain).context(std::move(*place));
  return chain;
}

std::expected<CheckedConfig, ErrorChain> check_protocol_config(std::string_view factory_id, serial::Value common,
                                                               const ObtainedSchema& common_schema, serial::Value entry,
                                                               const ObtainedSchema& entry_schema) {
  const auto invalid = [&](ErrorChain cause) {
    return std::unexpected(
        std::move(cause).context(fmt::format("Protocol provided an invalid config for {}", factory_id)));
  };
  // The order decides which error is reported: when both values are wrong, the common section's is
  // the one shown.
  auto checked_common = validated(std::move(common), common_schema);
  if (!checked_common) return invalid(std::move(checked_common.error()));
  auto checked_entry = validated(std::move(entry), entry_schema);
  if (!checked_entry) return invalid(std::move(checked_entry.error()));
  return CheckedConfig{std::move(*checked_common), std::move(*checked_entry)};
}

ObtainedSchema read_root_schema(std::string_view json_text) {
  auto document = serial::read_json(json_text);
  if (!document) return std::unexpected(ErrorChain(document.error().text()));
  serial::Value& root = *document;
  // A schema that is not a map, such as `true`, has no definitions to move and is returned as
  // read.
  if (!root.is_map()) return std::move(root);
  const serial::Value* defs = root.find("$defs");
  if (!defs) return std::move(root);
  if (root.find("definitions")) return std::unexpected(ErrorChain("duplicate field `definitions`"));
  // Rebuilt member by member with one key renamed: `{"$defs": D, "type": T}` becomes
  // `{"definitions": D, "type": T}`.
  serial::Value rewritten = serial::Value::object();
  for (std::size_t i = 0; i < root.member_count(); ++i) {
    const std::string_view key = root.key(i).as_text();
    // Read-only: `key` views the document, which mutable access would copy from under it.
    rewritten.insert(key == "$defs" ? std::string_view("definitions") : key, std::as_const(root).member(i));
  }
  return rewritten;
}

}  // namespace kvq::config
