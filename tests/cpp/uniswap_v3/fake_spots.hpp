#pragma once
// A spot oracle for pool metrics: each of the pool's two tokens has a price in the
// numeraire "USD" (none while it is NaN); every other pair has none.
#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "kvq/fields/spot_prices.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"

namespace kvq::uniswap_v3::testing {

class FakeSpots final : public fields::SpotPrices {
 public:
  FakeSpots(const Pair<core::TokenSymbol>& tokens, Pair<double> spots)
      : spots_(spots), tokens_{tokens.first, tokens.second} {}

  std::span<const core::TokenSymbol> tokens() const override { return tokens_; }
  const core::TokenSymbol& numeraire() const override { return numeraire_; }
  sim::Result<double> spot(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                           const sim::ClockReading&) const override {
    if (quote == numeraire_)
      for (std::size_t i = 0; i < 2; ++i)
        if (base == tokens_[i] && !std::isnan(spots_[i])) return spots_[i];
    return std::unexpected(sim::ErrorReport::msg(fmt::format("no spot for {}", base)));
  }

  Pair<double> spots_;

 private:
  std::vector<core::TokenSymbol> tokens_;
  core::TokenSymbol numeraire_ = *core::TokenSymbol::create("USD");
};

}  // namespace kvq::uniswap_v3::testing
