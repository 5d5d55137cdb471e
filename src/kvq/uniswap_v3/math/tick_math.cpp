#include "kvq/uniswap_v3/math/tick_math.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "kvq/uniswap_v3/math/detail/log2_fraction.hpp"
#include "kvq/uniswap_v3/math/detail/narrowing.hpp"
#include "kvq/wideint/division_steps.hpp"
#include "kvq/wideint/u128_product.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::i128;
using wideint::I24;
using wideint::mul_high;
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
// 2 / log2(1.0001): the ticks over which the price doubles.
constexpr double TICKS_PER_DOUBLING = 13863.636746827590710;
// The rounding margins of the logarithm below and above the true tick.
constexpr u128 TICK_LOW_OFFSET = u128_of(0x028f6481ab7f045a, 0x5af012a19d003aaa);
constexpr u128 TICK_HIGH_OFFSET = u128_of(0xdb2df09e81959a81, 0x455e260799a0632f);

// The Q128.128 ratio of a tick's magnitude, built factor by factor from bit 0 up. The
// ratio starts at 1.0, 2^128, one bit wider than u128 and kept as 0, which no product of
// the factors truncates to: the first factor replaces it, every further one multiplies
// it, truncating.
constexpr u128 RATIO_ONE = 0;

constexpr u128 with_factor(u128 ratio, unsigned bit) {
  return ratio == RATIO_ONE ? FACTORS[bit] : mul_high(ratio, FACTORS[bit]);
}

// The ratio after the factors of the low bits depends on those bits alone, so it is
// tabulated for every value of them: a tick then pays only for its high bits.
constexpr unsigned TABLED_BITS = 10;
constexpr std::array<u128, std::size_t{1} << TABLED_BITS> LOW_BITS_RATIOS = [] {
  std::array<u128, std::size_t{1} << TABLED_BITS> table{};
  for (std::size_t low = 0; low < table.size(); ++low)
    for (unsigned bit = 0; bit < TABLED_BITS; ++bit)
      if ((low >> bit & 1) != 0) table[low] = with_factor(table[low], bit);
  return table;
}();

// (2^256 - 1) / ratio >> 32, rounded up, for a ratio of at least 2^64: the positive
// tick's price inverts the ratio of its magnitude. The dividend is all ones, so its
// normalised limbs are known; the three quotient limbs take one 3-by-2 step each.
constexpr U256 inverted_q96(u128 ratio) {
  using wideint::detail::divide_3by2;
  const unsigned shift = static_cast<unsigned>(std::countl_zero(static_cast<std::uint64_t>(ratio >> 64)));
  const u128 d = ratio << shift;
  const std::uint64_t d1 = static_cast<std::uint64_t>(d >> 64), d0 = static_cast<std::uint64_t>(d);
  const std::uint64_t v = wideint::detail::reciprocal_3by2(d1, d0);
  // (2^256 - 1) << shift: limbs 2^shift - 1, three of all ones, then ~0 << shift.
  const std::uint64_t top = (std::uint64_t{1} << shift) - 1, ones = ~std::uint64_t{0};
  u128 rem;
  const std::uint64_t q2 = divide_3by2(top, ones, ones, d1, d0, v, rem);
  const std::uint64_t q1 =
      divide_3by2(static_cast<std::uint64_t>(rem >> 64), static_cast<std::uint64_t>(rem), ones, d1, d0, v, rem);
  const std::uint64_t q0 = divide_3by2(static_cast<std::uint64_t>(rem >> 64), static_cast<std::uint64_t>(rem),
                                       ones << shift, d1, d0, v, rem);
  const bool inexact = (q0 & 0xFFFFFFFFU) != 0;
  return U256::from_limbs((q0 >> 32) | (q1 << 32), (q1 >> 32) | (q2 << 32), q2 >> 32, 0) + U256(inexact ? 1 : 0);
}

// The Q64.96 price of a negative tick's ratio (or zero's), rounding up: below 2^96, so
// a 128-bit value.
constexpr u128 negative_tick_price(u128 ratio) {
  if (ratio == RATIO_ONE) return u128{1} << 96;
  const bool inexact = (ratio & 0xFFFFFFFFU) != 0;
  return (ratio >> 32) + (inexact ? 1 : 0);
}

// The price of each tick whose magnitude is below 2^TABLED_BITS, which needs no factor of
// the high bits, the negative ones first: a positive tick's inversion is paid for once,
// here. Each is below 2^97.
constexpr std::array<std::array<u128, std::size_t{1} << TABLED_BITS>, 2> LOW_TICK_PRICES = [] {
  std::array<std::array<u128, std::size_t{1} << TABLED_BITS>, 2> table{};
  for (std::size_t magnitude = 0; magnitude < table[0].size(); ++magnitude) {
    table[0][magnitude] = negative_tick_price(LOW_BITS_RATIOS[magnitude]);
    table[1][magnitude] = magnitude == 0 ? table[0][0] : inverted_q96(LOW_BITS_RATIOS[magnitude]).low128();
  }
  return table;
}();

// The price of a tick with bits above the tabled ones: their factors, and for a positive
// tick the inversion.
U160 price_beyond_the_table(std::int32_t value, std::uint32_t magnitude) {
  u128 ratio = LOW_BITS_RATIOS[magnitude & ((1U << TABLED_BITS) - 1)];
  for (std::uint32_t high = magnitude >> TABLED_BITS; high != 0; high &= high - 1)
    ratio = with_factor(ratio, TABLED_BITS + static_cast<unsigned>(std::countr_zero(high)));
  if (value > 0) return detail::narrow_to_u160(inverted_q96(ratio));
  return U160::from_u128(negative_tick_price(ratio));
}

// The prices beyond the table this thread worked out last, by tick: a swap asks for the
// same few ticks (the initialised ones and the edges of the bitmap's words) swap after
// swap. Direct-mapped, a tick to the slot of its hash; a slot of tick 0 is empty, that
// tick being in the table.
struct RememberedPrice {
  std::int32_t tick = 0;
  U160 price;
};
constexpr unsigned REMEMBERED_BITS = 6;
thread_local std::array<RememberedPrice, std::size_t{1} << REMEMBERED_BITS> remembered_prices;

// The price worked out and kept in its slot. Apart from the look-up, whose hits then need
// none of its registers.
[[gnu::noinline]] U160 remember_price(RememberedPrice& slot, std::int32_t value, std::uint32_t magnitude) {
  slot = {value, price_beyond_the_table(value, magnitude)};
  return slot.price;
}

// Apart from the tabled case, so that a tick near the price of one pays for none of this,
// nor for the registers it needs.
[[gnu::noinline]] U160 remembered_price_beyond_the_table(std::int32_t value, std::uint32_t magnitude) {
  // Ticks are multiples of the spacing: a multiplicative hash spreads them over the slots.
  const std::uint32_t slot = (static_cast<std::uint32_t>(value) * 0x9E3779B1U) >> (32 - REMEMBERED_BITS);
  RememberedPrice& remembered = remembered_prices[slot];
  if (remembered.tick == value) return remembered.price;
  return remember_price(remembered, value, magnitude);
}

// |value| as an unsigned number (no overflow at the minimum).
std::uint32_t magnitude_of(std::int32_t value) {
  return value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

// The tick of a price in range by the on-chain method, from its mantissa (top bit at
// 127) and its bit width: the logarithm's 14 fraction bits bound the tick to two
// neighbours, the higher one's price decides between them; `known_price` is that of
// `known_tick`, worked out already.
[[gnu::noinline]] std::expected<I24, Error> tick_by_logarithm(const U160& sqrt_price_x96, u128 r, unsigned width,
                                                              I24 known_tick, const U160& known_price) {
  const unsigned msb = width + 31;
  // log2 in Q64.64 is steps * 2^50: the integer part from msb, then 14 fraction bits.
  const std::int64_t steps =
      (static_cast<std::int64_t>(msb) - 128) * (1 << 14) + static_cast<std::int64_t>(detail::log2_fraction(r));
  // log_sqrt10001 = steps * multiplier * 2^50 (below 2^150 in magnitude) and the ticks are
  // its sums with the offsets, shifted right by 128. With steps * multiplier = high * 2^78
  // + low, the shift leaves `high`, less one where low * 2^50 is below the low offset, plus
  // one where low * 2^50 plus the high offset carries past 2^128.
  const i128 product = static_cast<i128>(steps) * static_cast<i128>(LOG_SQRT10001_MULTIPLIER);
  const std::int64_t high = static_cast<std::int64_t>(product >> 78);
  const u128 low = (static_cast<u128>(product) & ((u128{1} << 78) - 1)) << 50;
  const I24 tick_low = detail::narrow_to_i24(high - (low < TICK_LOW_OFFSET ? 1 : 0));
  const I24 tick_high = detail::narrow_to_i24(high + (low + TICK_HIGH_OFFSET < low ? 1 : 0));
  if (tick_low == tick_high) return tick_low;

  if (tick_high == known_tick) return known_price <= sqrt_price_x96 ? tick_high : tick_low;
  const auto high_price = get_sqrt_ratio_at_tick(tick_high);
  if (!high_price) return std::unexpected(high_price.error());
  return *high_price <= sqrt_price_x96 ? tick_high : tick_low;
}

}  // namespace

std::expected<U160, Error> get_sqrt_ratio_at_tick(I24 tick) {
  if (magnitude_of(tick.value()) > MAX_TICK_MAGNITUDE)
    return std::unexpected(Error::require_failed(require::TICK_OUT_OF_RANGE));
  return sqrt_ratio_at_tick_in_range(tick);
}

U160 sqrt_ratio_at_tick_in_range(I24 tick) {
  const std::int32_t value = tick.value();
  const std::uint32_t magnitude = magnitude_of(value);
  if (magnitude >> TABLED_BITS != 0) return remembered_price_beyond_the_table(value, magnitude);
  return U160::from_u128(LOW_TICK_PRICES[value > 0 ? 1 : 0][magnitude]);
}

std::expected<I24, Error> get_tick_at_sqrt_ratio(const U160& sqrt_price_x96) {
  if (sqrt_price_x96 < MIN_SQRT_RATIO || sqrt_price_x96 >= MAX_SQRT_RATIO)
    return std::unexpected(Error::require_failed(require::PRICE_OUT_OF_RANGE));

  // The ratio is the price << 32, Q128.128, at least 2^64. Its mantissa, with its top bit
  // at position 127, is the price's, shifted right by what the price has above 128 bits
  // (up to 32) or left by what it lacks: no bit of the price is lost either way.
  const auto& limbs = sqrt_price_x96.value().limbs;
  const u128 bottom = (u128{limbs[1]} << 64) | limbs[0];
  const unsigned width = limbs[2] != 0   ? 128 + static_cast<unsigned>(std::bit_width(limbs[2]))
                         : limbs[1] != 0 ? 64 + static_cast<unsigned>(std::bit_width(limbs[1]))
                                         : static_cast<unsigned>(std::bit_width(limbs[0]));
  const u128 r = width > 128 ? (u128{limbs[2]} << (256 - width)) | (bottom >> (width - 128)) : bottom << (128 - width);

  // The tick in double precision: ticks per doubling of the price, times the price's
  // log2 less 96, from its top 53 bits. It lies within 2^-30 of the exact value, and a
  // tick's price within a relative 2^-32 of 1.0001^(tick / 2) * 2^96, which is 2^-17 of
  // a tick: a value at least 2^-8 from a whole tick has the greatest tick whose price is
  // at most the given one below it. Nearer, the price is most often the nearest whole
  // tick's own, as where a swap stops at its limit; otherwise the on-chain method
  // decides. The nearest tick is in range, as the price is.
  const double mantissa = static_cast<double>(static_cast<std::int64_t>(r >> 75)) * 0x1p-52;  // in [1, 2)
  const double ticks =
      static_cast<double>(static_cast<int>(width) - 97) * TICKS_PER_DOUBLING + std::log2(mantissa) * TICKS_PER_DOUBLING;
  // Rounded towards minus infinity; |ticks| is below 2^20.
  const auto truncated = static_cast<std::int32_t>(ticks);
  const std::int32_t whole = static_cast<double>(truncated) > ticks ? truncated - 1 : truncated;
  const double part = ticks - static_cast<double>(whole);
  if (part > 0x1p-8 && part < 1 - 0x1p-8) return I24(whole);
  const I24 nearest(part < 0.5 ? whole : whole + 1);
  const U160 nearest_price = sqrt_ratio_at_tick_in_range(nearest);
  if (nearest_price == sqrt_price_x96) return nearest;
  return tick_by_logarithm(sqrt_price_x96, r, width, nearest, nearest_price);
}

}  // namespace kvq::uniswap_v3
