#pragma once
// The argument values of the cached market-data queries and their texts in a call's
// argument description. The description names the cache file, so every character
// is fixed, and a file written by one user of a query is found by every other.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::market_data {

enum class Blockchain : std::uint8_t { Ethereum };

// A contract or market: "Asset { address: 0x… }".
struct Asset {
  core::EthAddr address;
};

// A token by address ("0x…") or by symbol (the text as given).
using TokenDescriptor = std::variant<core::EthAddr, std::string>;

// "BlockNumber(n)" or "Timestamp(RFC 3339 …Z)".
using BlockNumberOrTimestamp = std::variant<std::uint64_t, sim::UtcTime>;

// Builds "name = value, name = value, …". Texts the user typed (symbols, event
// types) holding ',', '(' or ')' are refused, so two different argument lists can
// never render alike and share a cache file.
class ArgumentText {
 public:
  ArgumentText& blockchain(std::string_view name, Blockchain value);
  ArgumentText& asset(std::string_view name, const Asset& value);
  ArgumentText& assets(std::string_view name, std::span<const Asset> values);
  ArgumentText& token(std::string_view name, const TokenDescriptor& value);
  ArgumentText& token(std::string_view name, const std::optional<TokenDescriptor>& value);
  ArgumentText& bound(std::string_view name, const BlockNumberOrTimestamp& value);
  ArgumentText& bound(std::string_view name, const std::optional<BlockNumberOrTimestamp>& value);
  ArgumentText& count(std::string_view name, const std::optional<std::uint32_t>& value);
  ArgumentText& flag(std::string_view name, bool value);
  ArgumentText& text(std::string_view name, std::string_view value);

  std::expected<std::string, ErrorChain> finish();

 private:
  void add(std::string_view name, std::string_view value);
  void add_optional(std::string_view name, const std::optional<std::string>& value);
  std::optional<std::string> user_text(std::string_view what, std::string_view value);
  std::string token_value(const TokenDescriptor& value);

  std::string text_;
  std::optional<ErrorChain> error_;
};

std::string asset_text(const Asset& asset);
std::string token_text(const TokenDescriptor& token);
std::string bound_text(const BlockNumberOrTimestamp& bound);

}  // namespace kvq::market_data
