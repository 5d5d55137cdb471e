/*
 * Turns a user action into the pool's own units by visiting it with a Converter built for that one
 * call. The Mint, Burn and Collect overloads settle the tick pair first and the amounts second;
 * Swap has no range and settles its amount and then its price limit. Token amounts of a mint or
 * burn become liquidity by way of the range's square-root bounds and the region the current price
 * falls in. A failed step ends the conversion with a ConversionError, which of_argument marks with
 * the key of the value at fault.
 */
#include "kvq/uniswap_v3/actions/into_raw.hpp"

#include <algorithm>

#include "kvq/base/try.hpp"
#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"
#include "kvq/uniswap_v3/actions/price_to_tick.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/types/range_check.hpp"

namespace kvq::uniswap_v3 {
namespace {

using decimal::Decimal;
using detail::key_of;
using wideint::I24;
using wideint::u128;
using wideint::U160;
using wideint::U256;

template <class T>
using Result = std::expected<T, ConversionError>;

std::unexpected<ConversionError> refuse(std::string text) { return std::unexpected(ConversionError{std::move(text)}); }

// A failure to convert the value written under `key`: of that value alone.
template <class T>
Result<T> of_argument(std::string_view key, Result<T> result) {
  // The key replaces any argument the error already carries, so the outermost call decides which
  // one is reported.
  if (!result) result.error().argument = key;
  return result;
}

// The largest raw amount a mint by one token's amount offers of the other token.
constexpr u128 kUnboundedUnits = decimal::Decimal::kMaxMantissa;

// Where the current price P lies against the range [A, B) of square-root prices.
enum class Region { Below, Inside, Above };

// The ends of a range as square-root prices, with a <= b because bounds() orders them; region()
// and the liquidity formulas rely on that order.
struct Bounds {
  U160 a, b;
};

// Refuses instead of cutting off high bits, since a truncated liquidity would mint or burn a quite
// different amount.
Result<u128> narrow_liquidity(const U256& liquidity) {
  if (!liquidity.fits_u128()) return refuse("Liquidity does not fit 128 bits");
  return liquidity.low128();
}

// floor(value × clamp(ratio, 0, 1)), exact: the ratio's mantissa over 10^scale.
Result<u128> share_of(u128 value, const Decimal& ratio) {
  // With both ends handled here, the ratio below lies strictly between 0 and 1, so the quotient
  // cannot exceed value and low128 loses nothing. Callers reject NaN beforehand.
  if (ratio >= Decimal(1)) return value;
  if (ratio <= Decimal(0)) return u128{0};
  // Example: value 7 and ratio 0.5 have mantissa 5 and scale 1, so the denominator is 10 and
  // floor(7 × 5 / 10) gives 3.
  U256 denominator(1);
  for (std::uint32_t i = 0; i < ratio.scale(); ++i) denominator *= U256(10);
  auto part = mul_div(U256::from_u128(value), U256::from_u128(ratio.mantissa()), denominator);
  if (!part) return refuse(part.error().message());
  return part->low128();
}

// Holds references to the pool and the sender, so it must not outlive either one. Its methods are
// const and read the pool afresh, apart from the decimals, which are copied once at construction.
class Converter {
 public:
  Converter(const PoolView& pool, const core::EthAddr& sender)
      : pool_(pool), sender_(sender), d0_(pool.decimals0()), d1_(pool.decimals1()) {}

  // The ticks are resolved before the amount, so when both are bad the error names the tick.
  Result<RawUniswapV3Action> operator()(const Mint& m) const {
    const PrefixTick tick = KVQ_TRY(position_ticks(m.tick));
    // The overload of mint_liquidity is chosen by the form in which the amount was written; a new
    // form needs its own overload or this does not compile.
    const u128 liquidity = KVQ_TRY(std::visit([&](const auto& a) { return mint_liquidity(tick, a); }, m.amount));
    return RawUniswapV3Action{RawMint{m.from, tick, {liquidity}, m.token_id}};
  }

  // Works like the mint, but also passes the acting owner, which a share of a position needs to
  // find that position.
  Result<RawUniswapV3Action> operator()(const Burn& b) const {
    const PrefixTick tick = KVQ_TRY(position_ticks(b.tick));
    const u128 liquidity =
        KVQ_TRY(std::visit([&](const auto& a) { return burn_liquidity(tick, acting(b.from), a); }, b.amount));
    return RawUniswapV3Action{RawBurn{b.from, tick, {liquidity}}};
  }

  // With no limit in the action, the raw limit stays empty and the choice is left to the pool.
  Result<RawUniswapV3Action> operator()(const Swap& s) const {
    RawSwap raw;
    raw.from = s.from;
    KVQ_TRY(std::visit([&](const auto& a) { return swap_amount(a, raw); }, s.amount));
    if (s.limit) {
      if (const auto* sqrt_limit = std::get_if<SqrtPriceLimit>(&*s.limit)) {
        raw.sqrt_price_limit_x96 = sqrt_limit->sqrt_price_limit_x96;
      } else {
        constexpr std::string_view key = key_of(&PriceLimit::price_limit);
        // A limit written as a price goes through a spacing-aligned tick, so the limit can differ
        // from the price written: at spacing 60, floor tick 119 becomes 60 and -119 becomes -60. A
        // limit written as a square-root price is passed on exactly.
        const I24 tick = KVQ_TRY(of_argument(key, tick_of(std::get<PriceLimit>(*s.limit).price_limit)));
        auto sqrt_price = get_sqrt_ratio_at_tick(tick);
        if (!sqrt_price) return of_argument<RawUniswapV3Action>(key, refuse(sqrt_price.error().message()));
        raw.sqrt_price_limit_x96 = sim::SimUint160{*sqrt_price};
      }
    }
    return RawUniswapV3Action{raw};
  }

  // Uses ticks() and not position_ticks(), because no amount here is derived from the width of the
  // range; an empty range made from prices is passed on.
  Result<RawUniswapV3Action> operator()(const Collect& c) const {
    const PrefixTick tick = KVQ_TRY(ticks(c.tick));
    AmountRequested requested;
    if (const auto* amounts = std::get_if<CollectAmounts>(&c.amount)) {
      requested.amount_0_requested.value =
          KVQ_TRY(of_argument(key_of(&CollectAmounts::amount0), amount_to_units(amounts->amount0.value, d0_)));
      requested.amount_1_requested.value =
          KVQ_TRY(of_argument(key_of(&CollectAmounts::amount1), amount_to_units(amounts->amount1.value, d1_)));
    } else {
      // NaN is ruled out before share_of, whose comparisons with 0 and 1 need an ordered value.
      const auto& ratios = std::get<CollectRatios>(c.amount);
      if (ratios.amount_ratio_0.value.is_nan())
        return of_argument<RawUniswapV3Action>(key_of(&CollectRatios::amount_ratio_0), refuse("Invalid amount_ratio"));
      if (ratios.amount_ratio_1.value.is_nan())
        return of_argument<RawUniswapV3Action>(key_of(&CollectRatios::amount_ratio_1), refuse("Invalid amount_ratio"));
      // The ratios apply to what the position is already owed, and not to its liquidity. Where the
      // owner has no such position both requests come out as 0.
      const PositionView position = position_of(acting(c.from), tick);
      requested.amount_0_requested.value = KVQ_TRY(share_of(position.tokens_owed0, ratios.amount_ratio_0.value));
      requested.amount_1_requested.value = KVQ_TRY(share_of(position.tokens_owed1, ratios.amount_ratio_1.value));
    }
    return RawUniswapV3Action{RawCollect{c.from, tick, requested}};
  }

 private:
  // The reference points into the action or at the request's sender, so it is good for the length
  // of the conversion and no longer.
  const core::EthAddr& acting(const std::optional<sim::ConfigEthAddr>& from) const {
    return from ? from->addr : sender_;
  }

  // A position that does not exist reads as one with zero liquidity and nothing owed, so shares of
  // it are 0 and not an error.
  PositionView position_of(const core::EthAddr& owner, const PrefixTick& tick) const {
    return pool_.find_position(owner, tick.tick_lower.value, tick.tick_upper.value).value_or(PositionView{});
  }

  // The one place where prices meet the pool's decimals and spacing, so range ends and swap limits
  // are rounded alike.
  Result<I24> tick_of(const sim::Amount& price) const {
    return price_to_tick(price.value, d0_, d1_, pool_.tick_spacing());
  }

  // Ticks given directly pass unchanged (the pool judges them); prices become ticks.
  Result<PrefixTick> ticks(const UserTickRange& range) const {
    // Direct ticks are not aligned to the spacing, unlike those from prices.
    if (const auto* direct = std::get_if<PrefixTick>(&range)) return *direct;
    const auto& prices = std::get<PriceRange>(range);
    // The lower price is converted first and so is reported first when both fail. The two are not
    // reordered here.
    const I24 lower = KVQ_TRY(of_argument(key_of(&PriceRange::price_lower), tick_of(prices.price_lower)));
    const I24 upper = KVQ_TRY(of_argument(key_of(&PriceRange::price_upper), tick_of(prices.price_upper)));
    return PrefixTick{{lower}, {upper}};
  }

  // A position's ticks, held to the pool's check of a range where they are the
  // conversion's own: two prices in one tick make a range the pool refuses ("TLU"),
  // and refusing it here keeps the amounts' arithmetic from dividing by its width.
  Result<PrefixTick> position_ticks(const UserTickRange& range) const {
    const PrefixTick tick = KVQ_TRY(ticks(range));
    // Directly given ticks skip the check below and go on as written.
    if (std::holds_alternative<PrefixTick>(range)) return tick;
    // Example: at spacing 60, prices with floor ticks 61 and 119 both align to 60, which leaves a
    // range of no width. The refusal is reported under the lower price, though both prices cause
    // it.
    if (const auto refused = range_refusal(TickRange{tick.tick_lower.value, tick.tick_upper.value}))
      return of_argument<PrefixTick>(key_of(&PriceRange::price_lower), refuse(std::string(*refused)));
    return tick;
  }

  // Turns the tick pair into ordered square-root prices. An error names the tick out of reach, and
  // can come from ticks given directly, since those are not checked earlier.
  static Result<Bounds> bounds(const PrefixTick& tick) {
    auto a = get_sqrt_ratio_at_tick(tick.tick_lower.value);
    if (!a) return of_argument<Bounds>(key_of(&PrefixTick::tick_lower), refuse(a.error().message()));
    auto b = get_sqrt_ratio_at_tick(tick.tick_upper.value);
    if (!b) return of_argument<Bounds>(key_of(&PrefixTick::tick_upper), refuse(b.error().message()));
    // Direct ticks may arrive reversed; the swap keeps a <= b for the code that follows. The ticks
    // in the raw action keep the order they were written in.
    if (*a > *b) std::swap(*a, *b);
    return Bounds{*a, *b};
  }

  // Decided by the price itself, so that a price on the lower bound is inside the
  // range and the token1 side of the range then has no width.
  Region region(const Bounds& s) const {
    // The range is half-open: P equal to a is Inside, P equal to b is Above. Inside therefore
    // guarantees P < b, so the token0 side [P, b) has some width.
    const U160 p = pool_.sqrt_price_x96();
    if (p < s.a) return Region::Below;
    if (p < s.b) return Region::Inside;
    return Region::Above;
  }

  // Whether the range holds only token0 (below, or inside with P on the lower bound)
  // or only token1 (above) at the current price.
  bool only_token0(Region r, const Bounds& s) const {
    // With P exactly at a, region() says Inside although the token1 side [a, P) is empty, so the
    // region alone does not answer this question.
    return r == Region::Below || (r == Region::Inside && pool_.sqrt_price_x96() == s.a);
  }

  // Liquidity written directly needs neither the range nor the price, so the ticks go unused here.
  Result<u128> mint_liquidity(const PrefixTick&, const LiquidityAmount& a) const {
    return of_argument(key_of(&LiquidityAmount::amount), liquidity_amount_to_units(a.amount.value, d0_, d1_));
  }
  // Token1 is left absent and so counts as unbounded, which lets amount0 alone limit the
  // liquidity.
  Result<u128> mint_liquidity(const PrefixTick& tick, const Token0Amount& a) const {
    return mint_by_amounts(tick, {a.amount0.value, key_of(&Token0Amount::amount0)}, {}, {}, {}, 0);
  }
  // The mirror case: token0 is unbounded and amount1 sets the limit.
  Result<u128> mint_liquidity(const PrefixTick& tick, const Token1Amount& a) const {
    return mint_by_amounts(tick, {}, {a.amount1.value, key_of(&Token1Amount::amount1)}, {}, {}, 1);
  }
  // Passing -1 turns off the one-token refusals: if the range needs just one of the tokens, the
  // desired amount of the other is ignored.
  Result<u128> mint_liquidity(const PrefixTick& tick, const DesiredAmounts& a) const {
    return mint_by_amounts(tick, {a.amount0_desired.value, key_of(&DesiredAmounts::amount0_desired)},
                           {a.amount1_desired.value, key_of(&DesiredAmounts::amount1_desired)},
                           {a.amount0_min.value, key_of(&DesiredAmounts::amount0_min)},
                           {a.amount1_min.value, key_of(&DesiredAmounts::amount1_min)}, -1);
  }

  // An amount of a mint and the key it is written under; absent when not written.
  struct Written {
    // Empty means not written, which differs from a written zero: for a desired amount the first
    // is unbounded and the second gives no liquidity.
    std::optional<Decimal> amount;
    std::string_view key;
  };

  // An absent desired amount is unbounded, an absent minimum 0; `single` names the
  // one token a mint by one token's amount gives (0 or 1), -1 for desired amounts.
  Result<u128> mint_by_amounts(const PrefixTick& tick, const Written& desired0, const Written& desired1,
                               const Written& min0, const Written& min1, int single) const {
    const Bounds s = KVQ_TRY(bounds(tick));
    // Amounts are converted before the region is looked at, so a malformed one is refused even
    // where the range does not use that token.
    const U256 x0 = U256::from_u128(KVQ_TRY(of_argument(desired0.key, desired_units(desired0.amount, d0_))));
    const U256 x1 = U256::from_u128(KVQ_TRY(of_argument(desired1.key, desired_units(desired1.amount, d1_))));
    const u128 m0 = KVQ_TRY(of_argument(min0.key, amount_to_units(min0.amount.value_or(Decimal()), d0_)));
    const u128 m1 = KVQ_TRY(of_argument(min1.key, amount_to_units(min1.amount.value_or(Decimal()), d1_)));
    const Region r = region(s);
    // Without these two refusals the given token would play no part, and the other token's
    // unbounded amount would set the liquidity.
    if (single == 0 && r == Region::Above)
      return refuse("Mint by amount0 impossible: at the current price the range needs only token1");
    if (single == 1 && only_token0(r, s))
      return refuse("Mint by amount1 impossible: at the current price the range needs only token0");
    const U160 p = pool_.sqrt_price_x96();
    U256 liquidity;
    // Below the range token0 alone counts, above it token1 alone. Inside, token0 covers [P, b) and
    // token1 covers [a, P), and the scarcer side decides.
    switch (r) {
      case Region::Below: liquidity = KVQ_TRY(liquidity_for_amount0(s.a, s.b, x0)); break;
      case Region::Inside: {
        liquidity = KVQ_TRY(liquidity_for_amount0(p, s.b, x0));
        // Skipped when P is at the lower bound, where the token1 side has zero width and the
        // formula would divide by it. The minimum is taken in 256 bits, so the unbounded side may
        // exceed 128 bits as long as the smaller result fits.
        if (p != s.a) liquidity = std::min(liquidity, KVQ_TRY(liquidity_for_amount1(s.a, p, x1)));
        break;
      }
      case Region::Above: liquidity = KVQ_TRY(liquidity_for_amount1(s.a, s.b, x1)); break;
    }
    // With no liquidity, or with both minimums at 0, the check below could not change the result.
    if (liquidity.is_zero() || (m0 == 0 && m1 == 0)) return narrow_liquidity(liquidity);
    // A token the region does not use keeps a need of zero, so a positive minimum for it cannot be
    // met: below the range, a minimum of 1 unit of token1 already yields zero liquidity.
    U256 need0, need1;
    switch (r) {
      case Region::Below: need0 = KVQ_TRY(amount0_for_liquidity(s.a, s.b, liquidity)); break;
      case Region::Inside:
        need0 = KVQ_TRY(amount0_for_liquidity(p, s.b, liquidity));
        need1 = KVQ_TRY(amount1_for_liquidity(s.a, p, liquidity));
        break;
      case Region::Above: need1 = KVQ_TRY(amount1_for_liquidity(s.a, s.b, liquidity)); break;
    }
    // A missed minimum is not an error here: the conversion succeeds with a mint of zero
    // liquidity. The comparison uses what the liquidity would take, not the desired amounts.
    if (need0 < U256::from_u128(m0) || need1 < U256::from_u128(m1)) return u128{0};
    return narrow_liquidity(liquidity);
  }

  static Result<u128> desired_units(const std::optional<Decimal>& amount, std::uint8_t decimals) {
    if (amount) return amount_to_units(*amount, decimals);
    // An absent amount still has its token's decimals checked, so a mint by amount0 can be refused
    // because of token1's decimals.
    if (decimals > Decimal::kMaxScale) return refuse("Amount with decimal overflow");
    return kUnboundedUnits;
  }

  Result<u128> burn_liquidity(const PrefixTick&, const core::EthAddr&, const LiquidityAmount& a) const {
    return of_argument(key_of(&LiquidityAmount::amount), liquidity_amount_to_units(a.amount.value, d0_, d1_));
  }
  // Finds the liquidity whose token0 part is the given amount. Above the range there is no token0
  // to withdraw, and the result is 0 where a mint would be refused. The owner's position is not
  // consulted, so the result may exceed what it holds.
  Result<u128> burn_liquidity(const PrefixTick& tick, const core::EthAddr&, const Token0Amount& a) const {
    const Bounds s = KVQ_TRY(bounds(tick));
    const U256 x =
        U256::from_u128(KVQ_TRY(of_argument(key_of(&Token0Amount::amount0), amount_to_units(a.amount0.value, d0_))));
    switch (region(s)) {
      case Region::Below: return narrow_liquidity(KVQ_TRY(liquidity_for_amount0(s.a, s.b, x)));
      case Region::Inside: return narrow_liquidity(KVQ_TRY(liquidity_for_amount0(pool_.sqrt_price_x96(), s.b, x)));
      case Region::Above: break;
    }
    return u128{0};
  }
  // The token1 counterpart, again with 0 where the range holds none of that token.
  Result<u128> burn_liquidity(const PrefixTick& tick, const core::EthAddr&, const Token1Amount& a) const {
    const Bounds s = KVQ_TRY(bounds(tick));
    const U256 y =
        U256::from_u128(KVQ_TRY(of_argument(key_of(&Token1Amount::amount1), amount_to_units(a.amount1.value, d1_))));
    const Region r = region(s);
    // Tested before the Inside case, since at P equal to a that case would divide by a width of
    // zero.
    if (only_token0(r, s)) return u128{0};
    if (r == Region::Inside) return narrow_liquidity(KVQ_TRY(liquidity_for_amount1(s.a, pool_.sqrt_price_x96(), y)));
    return narrow_liquidity(KVQ_TRY(liquidity_for_amount1(s.a, s.b, y)));
  }
  // The one burn form that reads the position, taking the acting owner's liquidity over exactly
  // these ticks; without a position the burn is of 0.
  Result<u128> burn_liquidity(const PrefixTick& tick, const core::EthAddr& owner, const PositionShare& a) const {
    if (a.amount_ratio.value.is_nan())
      return of_argument<u128>(key_of(&PositionShare::amount_ratio), refuse("Invalid amount ratio"));
    return share_of(position_of(owner, tick).liquidity, a.amount_ratio.value);
  }

  // The signed amount and the direction: input positive, output negative.
  Result<void> swap_amount(const Amount0In& a, RawSwap& raw) const {
    // Token0 enters the pool both when it is the given input and when token1 is the wanted output,
    // so those two forms set zero_for_one and the other two clear it.
    return signed_units(a.amount0_in, key_of(&Amount0In::amount0_in), d0_, 1, true, raw);
  }
  Result<void> swap_amount(const Amount1In& a, RawSwap& raw) const {
    return signed_units(a.amount1_in, key_of(&Amount1In::amount1_in), d1_, 1, false, raw);
  }
  Result<void> swap_amount(const Amount0Out& a, RawSwap& raw) const {
    return signed_units(a.amount0_out, key_of(&Amount0Out::amount0_out), d0_, -1, false, raw);
  }
  Result<void> swap_amount(const Amount1Out& a, RawSwap& raw) const {
    return signed_units(a.amount1_out, key_of(&Amount1Out::amount1_out), d1_, -1, true, raw);
  }
  // Example: with 6 decimals for both tokens, 1.5 as amount0_in gives +1500000 and 1.5 as
  // amount1_out gives -1500000, both with zero_for_one true.
  static Result<void> signed_units(const sim::Amount& amount, std::string_view key, std::uint8_t decimals, int sign,
                                   bool zero_for_one, RawSwap& raw) {
    // The conversion comes first, so on failure raw is left untouched.
    const auto units = static_cast<wideint::i128>(KVQ_TRY(of_argument(key, amount_to_units(amount.value, decimals))));
    raw.zero_for_one = zero_for_one;
    raw.amount_specified.value = wideint::I256::from_i128(sign < 0 ? -units : units);
    return {};
  }

  const PoolView& pool_;
  const core::EthAddr& sender_;
  std::uint8_t d0_, d1_;
};

}  // namespace

std::expected<RawUniswapV3Action, ConversionError> into_raw(const PyUniswapV3Action& action, const PoolView& pool,
                                                            const core::EthAddr& sender) {
  // The Converter is a temporary that ends with this call, which keeps its references within the
  // life of pool and sender.
  return std::visit(Converter(pool, sender), action.op);
}

}  // namespace kvq::uniswap_v3
