/*
 * Renders query arguments as one "name = value" list, built up by chained calls. Each typed method
 * turns its value into text and hands it to `add`, optional ones through `add_optional`, which
 * appends it to the shared `text_`. Token symbols and event types pass `user_text` first; a
 * refusal is kept in `error_` while the chain runs on. `finish` comes last, as it moves the error
 * or the text out.
 */
#include "kvq/market_data/basics/query_arguments.hpp"

#include <fmt/format.h>

namespace kvq::market_data {

std::string asset_text(const Asset& asset) { return "Asset { address: " + asset.address.to_string() + " }"; }

std::string token_text(const TokenDescriptor& token) {
  if (const auto* address = std::get_if<core::EthAddr>(&token)) return address->to_string();
  return std::get<std::string>(token);
}

// The kind is part of the text: block 17 gives "BlockNumber(17)", so no number can read as an
// instant.
std::string bound_text(const BlockNumberOrTimestamp& bound) {
  if (const auto* number = std::get_if<std::uint64_t>(&bound)) return fmt::format("BlockNumber({})", *number);
  return "Timestamp(" + sim::to_rfc3339(std::get<sim::UtcTime>(bound)) + ")";
}

// Empty `text_` means no argument yet, hence no separator; the " = " makes it non-empty from the
// first call on.
void ArgumentText::add(std::string_view name, std::string_view value) {
  if (!text_.empty()) text_ += ", ";
  text_ += name;
  text_ += " = ";
  text_ += value;
}

// Takes a value already rendered: a count of 5 becomes "Some(5)", a missing one "None".
void ArgumentText::add_optional(std::string_view name, const std::optional<std::string>& value) {
  add(name, value ? "Some(" + *value + ")" : std::string("None"));
}

std::optional<std::string> ArgumentText::user_text(std::string_view what, std::string_view value) {
  if (value.find_first_of(",()") != std::string_view::npos) {
    // Only the first refusal is kept, so the error names the earliest bad argument.
    if (!error_) error_ = ErrorChain(fmt::format("{} '{}' may not contain ',', '(' or ')'", what, value));
    return std::nullopt;
  }
  // A line break would end the call text early in the cache file and the call log.
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    // `{:?}` escapes the line break, which keeps the message itself on one line.
    if (!error_) error_ = ErrorChain(fmt::format("{} {:?} may not contain a line break", what, value));
    return std::nullopt;
  }
  return std::string(value);
}

ArgumentText& ArgumentText::blockchain(std::string_view name, Blockchain) {
  add(name, "Ethereum");
  return *this;
}

ArgumentText& ArgumentText::asset(std::string_view name, const Asset& value) {
  add(name, asset_text(value));
  return *this;
}

// No assets give "[]". The commas and brackets here are the code's own and bypass `user_text`.
ArgumentText& ArgumentText::assets(std::string_view name, std::span<const Asset> values) {
  std::string list = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) list += ", ";
    list += asset_text(values[i]);
  }
  add(name, list + "]");
  return *this;
}

std::string ArgumentText::token_value(const TokenDescriptor& value) {
  const auto* symbol = std::get_if<std::string>(&value);
  // A refused symbol becomes empty text, which no caller sees: `error_` is set by then and
  // `finish` returns it instead.
  return symbol != nullptr ? user_text("Token symbol", *symbol).value_or("") : token_text(value);
}

ArgumentText& ArgumentText::token(std::string_view name, const TokenDescriptor& value) {
  add(name, token_value(value));
  return *this;
}

ArgumentText& ArgumentText::token(std::string_view name, const std::optional<TokenDescriptor>& value) {
  add_optional(name, value ? std::optional(token_value(*value)) : std::nullopt);
  return *this;
}

ArgumentText& ArgumentText::bound(std::string_view name, const BlockNumberOrTimestamp& value) {
  add(name, bound_text(value));
  return *this;
}

ArgumentText& ArgumentText::bound(std::string_view name, const std::optional<BlockNumberOrTimestamp>& value) {
  add_optional(name, value ? std::optional(bound_text(*value)) : std::nullopt);
  return *this;
}

ArgumentText& ArgumentText::count(std::string_view name, const std::optional<std::uint32_t>& value) {
  add_optional(name, value ? std::optional(std::to_string(*value)) : std::nullopt);
  return *this;
}

ArgumentText& ArgumentText::flag(std::string_view name, bool value) {
  add(name, value ? "true" : "false");
  return *this;
}

ArgumentText& ArgumentText::text(std::string_view name, std::string_view value) {
  add(name, user_text("Event type", value).value_or(""));
  return *this;
}

std::expected<std::string, ErrorChain> ArgumentText::finish() {
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(text_);
}

}  // namespace kvq::market_data
