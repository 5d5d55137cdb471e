#include "kvq/uniswap_v3/tick_math.hpp"

#include <array>
#include <cstdint>

#include "kvq/uniswap_v3/narrowing.hpp"
#include "kvq/wideint/division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using wideint::I256;
using wideint::i128;
using wideint::u128;
using wideint::U160;
using wideint::U256;

constexpr u128 u128_of(std::uint64_t high, std::uint64_t low) { return (u128{high} << 64) | low; }

constexpr std::uint32_t MAX_TICK_MAGNITUDE = 887272;

// FACTORS[k] is the integer nearest to 2^128 * 1.0001^(-2^k / 2): the ratio of bit k of
// a tick's magnitude.
constexpr std::array<u128, 20> FACTORS = {
    u128_of(0xfffcb933bd6fad37, 0xaa2d162d1a594001), u128_of(0xfff97272373d4132, 0x59a46990580e213a),
    u128_of(0xfff2e50f5f656932, 0xef12357cf3c7fdcc), u128_of(0xffe5caca7e10e4e6, 0x1c3624eaa0941cd0),
    u128_of(0xffcb9843d60f6159, 0xc9db58835c926644), u128_of(0xff973b41fa98c081, 0x472e6896dfb254c0),
    u128_of(0xff2ea16466c96a38, 0x43ec78b326b52861), u128_of(0xfe5dee046a99a2a8, 0x11c461f1969c3053),
    u128_of(0xfcbe86c7900a88ae, 0xdcffc83b479aa3a4), u128_of(0xf987a7253ac41317, 0x6f2b074cf7815e54),
    u128_of(0xf3392b0822b70005, 0x940c7a398e4b70f3), u128_of(0xe7159475a2c29b74, 0x43b29c7fa6e889d9),
    u128_of(0xd097f3bdfd2022b8, 0x845ad8f792aa5825), u128_of(0xa9f746462d870fdf, 0x8a65dc1f90e061e5),
    u128_of(0x70d869a156d2a1b8, 0x90bb3df62baf32f7), u128_of(0x31be135f97d08fd9, 0x81231505542fcfa6),
    u128_of(0x09aa508b5b7a84e1, 0xc677de54f3e99bc9), u128_of(0x005d6af8dedb8119, 0x6699c329225ee604),
    u128_of(0x00002216e584f5fa, 0x1ea926041bedfe98), u128_of(0x00000000048a1703, 0x91f7dc42444e8fa2),
};

// 2^64 / log2(sqrt(1.0001)), rounded: turns a Q64.64 log2 into a Q128.128 tick.
constexpr u128 LOG_SQRT10001_MULTIPLIER = u128_of(0x3627, 0xa301d71055774c85);
// The rounding margins of the logarithm below and above the true tick.
constexpr u128 TICK_LOW_OFFSET = u128_of(0x028f6481ab7f045a, 0x5af012a19d003aaa);
constexpr u128 TICK_HIGH_OFFSET = u128_of(0xdb2df09e81959a81, 0x455e260799a0632f);

struct U256Halves {
  u128 high;
  u128 low;
};

// The full 256-bit product of two 128-bit values.
constexpr U256Halves mul_full(u128 a, u128 b) {
  const u128 a0 = static_cast<std::uint64_t>(a), a1 = a >> 64;
  const u128 b0 = static_cast<std::uint64_t>(b), b1 = b >> 64;
  const u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  return {p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64), (mid << 64) | static_cast<std::uint64_t>(p00)};
}

}  // namespace

std::expected<U160, Error> get_sqrt_ratio_at_tick(I24 tick) {
  const std::int32_t value = tick.value();
  const std::uint32_t magnitude = value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  if (magnitude > MAX_TICK_MAGNITUDE) return std::unexpected(Error::require_failed(require::TICK_OUT_OF_RANGE));

  // The Q128.128 ratio starts at 1.0 (2^128, one bit wider than u128): the first factor
  // replaces it, every further one multiplies it.
  bool ratio_is_one = true;
  u128 ratio = 0;
  for (unsigned k = 0; k < FACTORS.size(); ++k) {
    if ((magnitude >> k & 1) == 0) continue;
    ratio = ratio_is_one ? FACTORS[k] : mul_full(ratio, FACTORS[k]).high;
    ratio_is_one = false;
  }
  U256 wide = ratio_is_one ? U256::pow2(128) : U256::from_u128(ratio);
  if (value > 0) wide = wideint::divmod(U256::max(), wide).quot;

  // Q128.128 to Q64.96, rounding up.
  const bool inexact = (wide.low64() & 0xFFFFFFFFULL) != 0;
  return narrow_to_u160((wide >> 32) + U256(inexact ? 1 : 0));
}

std::expected<I24, Error> get_tick_at_sqrt_ratio(const U160& sqrt_price_x96) {
  if (sqrt_price_x96 < MIN_SQRT_RATIO || sqrt_price_x96 >= MAX_SQRT_RATIO)
    return std::unexpected(Error::require_failed(require::PRICE_OUT_OF_RANGE));

  const U256 ratio = sqrt_price_x96.value() << 32;  // Q128.128
  const int msb = static_cast<int>(ratio.bit_width()) - 1;
  // The mantissa with its top bit at position 127.
  u128 r = (msb >= 128 ? ratio >> static_cast<unsigned>(msb - 127) : ratio << static_cast<unsigned>(127 - msb)).low128();

  // log2 in Q64.64: the integer part from msb, then 14 fraction bits by repeated squaring.
  std::uint64_t fraction = 0;
  for (int bit = 63; bit >= 50; --bit) {
    const U256Halves square = mul_full(r, r);
    const u128 f = square.high >> 127;  // whether r * r >> 127 reached 2^128
    r = f ? square.high : (square.high << 1) | (square.low >> 127);
    fraction |= static_cast<std::uint64_t>(f) << bit;
  }
  const i128 log_2 = static_cast<i128>(msb - 128) * (i128{1} << 64) + static_cast<i128>(fraction);

  const I256 log_sqrt10001 = I256::from_i128(log_2) * I256::from_bits(U256::from_u128(LOG_SQRT10001_MULTIPLIER));
  const I24 tick_low = narrow_to_i24((log_sqrt10001 - I256::from_bits(U256::from_u128(TICK_LOW_OFFSET))) >> 128);
  const I24 tick_high = narrow_to_i24((log_sqrt10001 + I256::from_bits(U256::from_u128(TICK_HIGH_OFFSET))) >> 128);
  if (tick_low == tick_high) return tick_low;

  const auto high_price = get_sqrt_ratio_at_tick(tick_high);
  if (!high_price) return std::unexpected(high_price.error());
  return *high_price <= sqrt_price_x96 ? tick_high : tick_low;
}

}  // namespace kvq::uniswap_v3
