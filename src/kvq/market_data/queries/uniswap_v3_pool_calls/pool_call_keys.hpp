#pragma once
// How a typed Uniswap v3 pool call recognises its name and the keys of its argument
// object. Names: exactly "Mint"/"mint", "Burn"/"burn", "Swap"/"swap", "Collect"/
// "collect". Keys of Mint and Burn: recipient, amount, tickLower, tickUpper; of Swap:
// recipient, amountSpecified, zeroForOne, sqrtPriceLimitX96 (field positions 0 to 3);
// of Collect: recipient, amount0Requested, amount1Requested, tickLower, tickUpper (0 to 4).
// Any other key is ignored, matched byte for byte: no case folding, no aliases.
#include <cstdint>
#include <expected>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::market_data {

enum class PoolCallVariant : std::uint8_t { Mint, Burn, Swap, Collect };

// "unknown variant `{}`, expected one of `Mint`, `mint`, ..." for any other name.
std::expected<PoolCallVariant, serial::Error> pool_call_variant(std::string_view name);

// A field position 0 to 4, or Ignore for a key that names no field.
enum class ArgumentField : std::uint8_t { Field0, Field1, Field2, Field3, Field4, Ignore };

ArgumentField position_call_key(std::string_view key);  // Mint and Burn
ArgumentField swap_key(std::string_view key);           // Swap
ArgumentField collect_key(std::string_view key);        // Collect

using KeyTable = ArgumentField (*)(std::string_view);

// A key in any form it may take: text or bytes by the table; a non-negative integer
// (a buffered copy's positional key) as the position, `field_count` and above ignored;
// anything else "invalid type: {}, expected field identifier".
std::expected<ArgumentField, serial::Error> argument_field(const serial::Value& key, KeyTable table,
                                                           std::size_t field_count = 4);

}  // namespace kvq::market_data
