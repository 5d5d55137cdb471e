/*
 * Converts 32-byte big-endian ABI words to JSON values, writing numbers as decimal text, and
 * gathers decoded arguments into one object. The converters read only the bytes their type
 * occupies, so `canonical_word` is the separate check on the padding.
 */
#include "kvq/market_data/pool_abi/abi_json_values.hpp"

#include <string>

#include "kvq/base/panic.hpp"
#include "kvq/wideint/int256.hpp"

namespace kvq::market_data {

using wideint::U256;

U256 word_bits(std::string_view word, std::size_t first) {
  U256 value;
  for (std::size_t i = first; i < 32; ++i) {
    // The last byte is the lowest: byte 31 goes to limb 0 at shift 0, byte 0 to limb 3 at shift
    // 56.
    const std::size_t from_end = 31 - i;
    value.limbs[from_end / 8] |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * (from_end % 8));
  }
  return value;
}

serial::Value address_json(std::string_view word) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  text.reserve(42);
  for (std::size_t i = 12; i < 32; ++i) {
    const auto byte = static_cast<unsigned char>(word[i]);
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return serial::Value::text(text);
}

serial::Value int24_json(std::string_view word) {
  const auto raw = static_cast<std::int32_t>(word_bits(word, 29).low64());
  // Undoes two's complement in 24 bits: 0xFFFFFF is 16777215, and minus 16777216 gives -1.
  return serial::Value::text(std::to_string(raw < (1 << 23) ? raw : raw - (1 << 24)));
}

serial::Value uint128_json(std::string_view word) { return serial::Value::text(to_string(word_bits(word, 16))); }

serial::Value bool_json(std::string_view word) { return serial::Value::boolean(!word_bits(word, 0).is_zero()); }

serial::Value int256_json(std::string_view word) {
  return serial::Value::text(to_string(wideint::I256::from_bits(word_bits(word, 0))));
}

serial::Value uint160_json(std::string_view word) { return serial::Value::text(to_string(word_bits(word, 12))); }

serial::Value uint256_json(std::string_view word) { return serial::Value::text(to_string(word_bits(word, 0))); }

bool canonical_word(std::string_view type, std::string_view word) {
  const auto all = [&](std::size_t end, char fill) {
    return word.substr(0, end).find_first_not_of(fill) == std::string_view::npos;
  };
  if (type == "address" || type == "uint160") return all(12, '\0');
  if (type == "uint128") return all(16, '\0');
  // A negative int24 is sign-extended, so its 29 leading bytes must be 0xFF, and zero otherwise;
  // the top bit of byte 29 decides.
  if (type == "int24") return all(29, (static_cast<unsigned char>(word[29]) & 0x80) ? '\xff' : '\0');
  return true;
}

serial::Value arguments_object(std::span<const std::string_view> names, std::span<serial::Value> values) {
  if (names.size() != values.size()) kvq::panic("decoded values and argument names differ in number");
  serial::Value object = serial::Value::object();
  // Pairs names and values by position and moves the values out of the caller's span.
  for (std::size_t i = 0; i < names.size(); ++i) object.insert(names[i], std::move(values[i]));
  return object;
}

}  // namespace kvq::market_data
