/*
 * Maps a pool call's name and its argument keys to enum values by exact byte comparison. An
 * unknown name is an error, while an unknown key is only marked as ignored. The key functions
 * share one lookup helper and fit the KeyTable pointer type, so argument_field can apply whichever
 * table its caller passes.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call_keys.hpp"

#include <array>

#include "kvq/serial/read_context.hpp"

namespace kvq::market_data {
namespace {

// The two spellings of a variant sit side by side, in enum order, because pool_call_variant halves
// the index: "swap" at 5 gives 2, which is Swap. The unknown-variant error lists this same array.
constexpr std::array<std::string_view, 8> kNames = {"Mint", "mint", "Burn",    "burn",
                                                    "Swap", "swap", "Collect", "collect"};

// Keys are told apart by length first, then compared whole.
ArgumentField match(std::string_view key, std::initializer_list<std::pair<std::string_view, ArgumentField>> names) {
  for (const auto& [name, field] : names)
    if (key.size() == name.size() && key == name) return field;
  return ArgumentField::Ignore;
}

}  // namespace

std::expected<PoolCallVariant, serial::Error> pool_call_variant(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<PoolCallVariant>(i / 2);
  return std::unexpected(serial::errors::unknown_variant(name, kNames.data(), kNames.size()));
}

ArgumentField position_call_key(std::string_view key) {
  return match(key, {{"recipient", ArgumentField::Field0},
                     {"amount", ArgumentField::Field1},
                     {"tickLower", ArgumentField::Field2},
                     {"tickUpper", ArgumentField::Field3}});
}

ArgumentField swap_key(std::string_view key) {
  return match(key, {{"recipient", ArgumentField::Field0},
                     {"amountSpecified", ArgumentField::Field1},
                     {"zeroForOne", ArgumentField::Field2},
                     {"sqrtPriceLimitX96", ArgumentField::Field3}});
}

ArgumentField collect_key(std::string_view key) {
  return match(key, {{"recipient", ArgumentField::Field0},
                     {"amount0Requested", ArgumentField::Field1},
                     {"amount1Requested", ArgumentField::Field2},
                     {"tickLower", ArgumentField::Field3},
                     {"tickUpper", ArgumentField::Field4}});
}

std::expected<ArgumentField, serial::Error> argument_field(const serial::Value& key, KeyTable table,
                                                           std::size_t field_count) {
  if (key.kind() == serial::Kind::Text || key.kind() == serial::Kind::Bytes) return table(key.as_text());
  // The bound is tested before the cast, so a large integer cannot wrap into a valid position.
  // With the default count of 4, position 4 is ignored; reaching Collect's tickUpper by position
  // takes a count of 5.
  if (key.kind() == serial::Kind::UInt)
    return key.as_uint() < field_count ? static_cast<ArgumentField>(key.as_uint()) : ArgumentField::Ignore;
  return std::unexpected(serial::ReadContext(false).invalid_type(key, "field identifier"));
}

}  // namespace kvq::market_data
