#pragma once
// One call made to a Compound v2 market, typed: which of the ten market functions and
// its arguments. Its JSON form is {"name": variant, "data": {member: value}}, amounts
// written "0x" and lower-case hexadecimal, addresses "0x" and 40 lower-case digits.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/core/eth_address.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::market_data {

// Declaration order: the variants' indices, and the order of the selector table.
enum class MarketCallKind : std::uint8_t {
  MintCerc20,
  RedeemCerc20,
  RedeemUnderlyingCerc20,
  BorrowCerc20,
  RepayBorrowCerc20,
  RepayBorrowBehalfCerc20,
  LiquidateBorrowCerc20,
  MintCeth,
  LiquidateBorrowCeth,
  RepayBorrowBehalfCeth,
};
inline constexpr std::size_t kMarketCallKinds = 10;

// The variant names, in index order.
extern const std::array<std::string_view, kMarketCallKinds> kMarketCallNames;
// The 4-byte function selectors as 8 lower-case hexadecimal digits, in index order.
extern const std::array<std::string_view, kMarketCallKinds> kMarketCallSelectors;

std::optional<MarketCallKind> market_call_kind_from_selector(std::string_view selector);
std::optional<MarketCallKind> market_call_kind_from_name(std::string_view name);

struct CompoundV2MarketCall {
  MarketCallKind kind = MarketCallKind::MintCeth;
  // The members a variant does not have stay zero.
  core::EthAddr borrower;
  core::EthAddr c_token_collateral;
  wideint::U256 amount;  // mintAmount, redeemTokens, redeemAmount, borrowAmount or repayAmount

  std::string_view name() const { return kMarketCallNames[static_cast<std::size_t>(kind)]; }

  serial::Value to_json_value() const;
  static std::expected<CompoundV2MarketCall, std::string> from_json_value(const serial::Value& value);
  // The variant's members read from its "data" object, the variant already known.
  static std::expected<CompoundV2MarketCall, std::string> from_content(MarketCallKind kind,
                                                                       const serial::Value& content);

  friend bool operator==(const CompoundV2MarketCall&, const CompoundV2MarketCall&) = default;
};

}  // namespace kvq::market_data
