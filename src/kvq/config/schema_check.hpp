#pragma once
// Checking configuration values against a protocol factory's schemas before they
// are read, and the texts a user reads when that fails:
//
//   auto checked = check_protocol_config("uniswap_v3", common, common_schema(), entry, simulation);
//   // "Protocol provided an invalid config for uniswap_v3: > error required ..."
//   auto protocol = read_validated<uniswap_v3::UniswapV3Protocol>(entry, uniswap_v3_simulation_schema());
//   // the report alone, or "Invalid JSON after validation: <the reader's error>"
#include <expected>
#include <string_view>
#include <utility>

#include "kvq/base/error_chain.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/json_schema_validator.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::config {

// A schema as a factory hands it over: generated, read from a factory's JSON text,
// or the error that kept the factory from giving one.
using ObtainedSchema = std::expected<serial::Value, ErrorChain>;

struct CheckedConfig {
  serial::Value common;
  serial::Value entry;
};

// The common value against the common schema, then (only when that passes) the
// protocol entry against the entry's schema. Any failure, a schema the factory
// could not give included, is "Protocol provided an invalid config for <id>" with
// the report (or the schema's error) as its cause. The values come back unchanged.
std::expected<CheckedConfig, ErrorChain> check_protocol_config(std::string_view factory_id, serial::Value common,
                                                               const ObtainedSchema& common_schema, serial::Value entry,
                                                               const ObtainedSchema& entry_schema);

// A factory's schema text read as a root schema document. Definitions kept under
// "$defs" are moved under "definitions", where references written either way
// find them; a document with both fails with "duplicate field `definitions`".
ObtainedSchema read_root_schema(std::string_view json_text);

// "Invalid JSON after validation" with the reader's error as the cause, and the place
// of the value it refused in front: its document path under `entry_path` (the value's
// own place in the document, or empty) and what was expected there.
ErrorChain unreadable_after_validation(const serial::Error& error, std::string_view entry_path);

// A value that passed its schema already, read into T; one that does not read is as
// unreadable_after_validation says.
template <class T>
std::expected<T, ErrorChain> read_checked(const serial::Value& value, std::string_view entry_path = {}) {
  serial::ValueReader reader(value);
  auto read = serial::Codec<T>::read(reader);
  if (!read) return std::unexpected(unreadable_after_validation(read.error(), entry_path));
  return std::move(*read);
}

// The value read into T once it passes the schema: a failed check is the report
// alone; a value that passes but does not read is as for `read_checked`.
template <class T>
std::expected<T, ErrorChain> read_validated(serial::Value value, const serial::Value& schema) {
  auto valid = serial::validate_json_value(std::move(value), schema);
  if (!valid) return std::unexpected(std::move(valid.error()));
  return read_checked<T>(*valid);
}

}  // namespace kvq::config
