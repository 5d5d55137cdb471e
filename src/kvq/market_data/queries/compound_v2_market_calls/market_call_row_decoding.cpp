/*
 * Turns one SQL result row into a market-call row. map_market_call_row reads the columns in order,
 * lets the selector choose the call's name, then sends the JSON arguments through
 * encode_market_call, which gives a typed call, and reencode_market_call, which writes that call
 * back as a name and a data object. The data kept in the row is therefore the rewritten form and
 * not the column's own JSON. A failure on the way ends the mapping with an error string, except in
 * the value column, where it leaves the value empty.
 */
#include "kvq/market_data/queries/compound_v2_market_calls/market_call_row_decoding.hpp"

#include <fmt/format.h>

#include "kvq/market_data/rows/u256_text.hpp"
#include "kvq/market_data/rows/unsigned_column.hpp"

namespace kvq::market_data {
namespace {

std::string decode_error(std::string_view message) { return fmt::format("error occurred while decoding: {}", message); }

std::string data_column_error(std::string_view message) {
  return fmt::format("error occurred while decoding column data: {}", message);
}

std::string encode_error(std::string_view message) {
  return fmt::format("error occurred while encoding a value: {}", message);
}

// Any member that is not of the right kind is taken out as null.
serial::Value take_member(const serial::Value& object, std::string_view key) {
  // A missing key becomes a null Value, while a present one is copied whatever its kind; the
  // is_text and is_map checks in reencode_market_call then refuse both cases alike.
  const serial::Value* v = object.find(key);
  return v != nullptr ? *v : serial::Value::null();
}

// Best effort: a NULL, non-text or unreadable value is no value.
std::optional<wideint::U256> call_value(const DbRow& row) {
  auto text = db_row_get<kinds::Text>(row, 7);
  if (!text) return std::nullopt;
  auto value = parse_u256_decimal_text(std::move(*text));
  // Two layers are undone here: the outer one says whether the text could be parsed, the inner one
  // whether it held a number. A failed parse ends up the same as no number.
  return value ? *value : std::nullopt;
}

}  // namespace

std::expected<CompoundV2MarketCall, std::string> encode_market_call(std::string_view name,
                                                                    const serial::Value& arguments) {
  if (!arguments.is_map()) return std::unexpected(data_column_error("data field is not a JSON object"));
  // {"name": name, "data": arguments} read as a typed call. No variant has a member
  // "data", so the typed read skips the arguments' "data" as removing it would; a
  // known name (every row's) reads the arguments in place.
  std::expected<CompoundV2MarketCall, std::string> typed;
  if (const auto kind = market_call_kind_from_name(name)) {
    typed = CompoundV2MarketCall::from_content(*kind, arguments);
  } else {
    serial::Value call = serial::Value::object();
    call.insert("name", serial::Value::text(name));
    call.insert("data", arguments);
    typed = CompoundV2MarketCall::from_json_value(call);
  }
  if (!typed) return std::unexpected(data_column_error(typed.error()));
  return std::move(*typed);
}

std::expected<std::pair<std::string, serial::Value>, std::string> reencode_market_call(
    const CompoundV2MarketCall& call) {
  const serial::Value written = call.to_json_value();
  if (!written.is_map()) return std::unexpected(encode_error("Cannot re-encode data"));
  serial::Value name = take_member(written, "name");
  if (!name.is_text()) return std::unexpected(encode_error("Cannot extract name from encoded object"));
  serial::Value data = take_member(written, "data");
  if (!data.is_map()) return std::unexpected(encode_error("Cannot extract data from encoded object"));
  return std::pair{std::string(name.as_text()), std::move(data)};
}

std::expected<CompoundV2MarketCallsRowData, std::string> map_market_call_row(const DbRow& row) {
  const auto column = [](const ColumnError& e) { return e.to_string(); };
  CompoundV2MarketCallsRowData r;
  auto timestamp = db_row_get<kinds::UtcDateTime>(row, 0);
  if (!timestamp) return std::unexpected(column(timestamp.error()));
  auto block = unsigned_i64_column(row, 1);
  if (!block) return std::unexpected(column(block.error()));
  auto index = unsigned_i32_column(row, 2);
  if (!index) return std::unexpected(column(index.error()));
  auto selector = db_row_get<kinds::BorrowedText>(row, 3);
  if (!selector) return std::unexpected(column(selector.error()));
  const auto kind = market_call_kind_from_selector(*selector);
  // Stops before the addresses and arguments are read, since without a kind there is neither a
  // call name nor a variant to read them into.
  if (!kind) return std::unexpected(decode_error(fmt::format("Unknown call selector {}", *selector)));
  r.timestamp = *timestamp;
  r.block_number = *block;
  r.trace_index = *index;

  // The cursor starts at column 4 and moves on with each read, so from (4) must be read before
  // market (5); columns 6 and 7 are fetched by index again.
  DbRowCursor cursor{row, 4};
  auto from = read_next_column(cursor);
  if (!from) return std::unexpected(column(from.error()));
  auto market = read_next_column(cursor);
  if (!market) return std::unexpected(column(market.error()));
  r.from = *from;
  r.market_address = *market;
  // The enumerator's number is the index into the name table, so the table's order must follow the
  // enum.
  r.call_name = kMarketCallNames[static_cast<std::size_t>(*kind)];

  auto arguments = db_row_get<kinds::Json>(row, 6);
  if (!arguments) return std::unexpected(column(arguments.error()));
  auto call = encode_market_call(r.call_name, *arguments);
  if (!call) return std::unexpected(std::move(call.error()));
  auto reencoded = reencode_market_call(*call);
  if (!reencoded) return std::unexpected(std::move(reencoded.error()));
  // Only the object is kept; call_name was already set from the table, so the re-encoded name is
  // dropped.
  r.data = std::move(reencoded->second);
  r.value = call_value(row);
  return r;
}

}  // namespace kvq::market_data
