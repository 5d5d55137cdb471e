#pragma once
// The forms every market-data row takes outside memory: compact JSON (compared byte
// for byte by the cache check), indented JSON (cache files and mismatch dumps) and
// MessagePack (cache files: rows as positional arrays, addresses and 256-bit
// integers as byte strings). All come from the row type's one record description.
#include <expected>
#include <string>
#include <string_view>

#include "kvq/serial/io.hpp"

namespace kvq::market_data {

template <class Row>
std::expected<void, serial::Error> append_compact_json(const Row& row, std::string& out) {
  auto text = serial::to_json(row);
  if (!text) return std::unexpected(std::move(text.error()));
  out += *text;
  return {};
}

// Indented by two blanks per level; `level` is the nesting level the row stands at
// (its first line is not indented, its closing brace is at the parent's indentation).
template <class Row>
std::expected<void, serial::Error> append_indented_json(const Row& row, std::string& out, unsigned level = 0) {
  auto text = serial::to_json(row, serial::JsonStyle::Pretty);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::string indent(std::size_t{2} * level, ' ');
  for (char c : *text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return {};
}

template <class Row>
std::expected<void, serial::Error> append_msgpack(const Row& row, std::string& out) {
  auto bytes =
      serial::write_msgpack(serial::write_value(row, serial::WriteContext{serial::RecordForm::FieldArray, false}));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  out += *bytes;
  return {};
}

template <class Row>
std::expected<Row, serial::Error> row_from_json(std::string_view text) {
  return serial::from_json<Row>(text);
}

template <class Row>
std::expected<Row, serial::Error> row_from_msgpack(std::string_view bytes) {
  return serial::from_msgpack<Row>(bytes);
}

// A GraphQL twin is the record a query's GraphQL answer decodes into before it is
// converted into the query's row type: named `GQl` and the row type's name, its
// fields as the service sends them (camel case on the wire, some as parallel
// columns, numbers and times in the service's own forms).
//
// A twin from the parsed value at its query's root field (objects sorted by
// key): by key or by position, unknown keys skipped, errors without a position.
// An array longer than its record's field list, at any depth, fails with "invalid
// length {n}, expected fewer elements in array" after its fields were read. Its
// errors quote the answer's values with `credentials` (those the request carried)
// masked.
template <class Twin>
std::expected<Twin, serial::Error> decode_twin(const serial::Value& v, const serial::Secrets& credentials) {
  return serial::from_parsed_value<Twin>(v, credentials);
}

}  // namespace kvq::market_data
