#pragma once
// The value of one unit of human-scale liquidity of a position, in token1, from the
// square roots a ≤ b of its price range (`PositionMetrics::sqrt_price_range`).
namespace kvq::uniswap_v3 {

// min(max(x, a), b). Bounds with a > b or a NaN bound stop the run: a record's bounds
// are ordered when it is made.
double clamp_to_range(double x, double a, double b);

// price / c + c − (price / b + a): the token0 the unit holds at square-root price c,
// valued at `price`, plus its token1. With c = clamp(√price) it is the unit's value now;
// with c from an earlier price, what the tokens it held then are worth now.
double value_factor(double price, double c, double a, double b);

}  // namespace kvq::uniswap_v3
