#include "kvq/wallet/wallet.hpp"

#include <array>

#include "kvq/wallet/units.hpp"

namespace kvq::wallet {

decimal::Decimal pow10_decimal(std::uint8_t decimals) {
  using decimal::Decimal;
  if (decimals > Decimal::kMaxScale) return Decimal::nan();
  // Every valuation divides by one of these: made once.
  static const std::array<Decimal, Decimal::kMaxScale + 1> powers = [] {
    std::array<Decimal, Decimal::kMaxScale + 1> made{};
    decimal::u128 power = 1;
    for (Decimal& p : made) {
      p = Decimal::from_parts(power, 0, false);
      power *= 10;
    }
    return made;
  }();
  return powers[decimals];
}

namespace {

// 5 * kInverseOfFive = 1 modulo 2^128: an exact division by 5 is a multiplication.
constexpr decimal::u128 kInverseOfFive = ~decimal::u128{0} / 5 * 4 + 1;
static_assert(kInverseOfFive * 5 == 1);

// Takes one trailing zero off `mantissa` if it ends in one; in 64 bits when it fits.
// Wider, the last digit comes from the halves (2^64 ends in 6) and the zero goes by
// a halving and an exact division by 5, where `%` and `/` would be library calls.
bool drop_trailing_zero(decimal::u128& mantissa) {
  const auto low = static_cast<std::uint64_t>(mantissa);
  const auto high = static_cast<std::uint64_t>(mantissa >> 64);
  if (high == 0) {
    if (low % 10 != 0) return false;
    mantissa = low / 10;
    return true;
  }
  if ((high % 10 * 6 + low % 10) % 10 != 0) return false;
  mantissa = (mantissa >> 1) * kInverseOfFive;
  return true;
}

}  // namespace

decimal::Decimal whole_units(const decimal::Decimal& amount, std::uint8_t decimals) {
  using decimal::Decimal;
  const std::uint32_t scale = amount.scale() + decimals;
  if (amount.is_nan() || scale > Decimal::kMaxScale) return amount / pow10_decimal(decimals);
  // The divide's quotient is exact here, written at the fewest places that hold it but
  // never fewer than the amount's own: of the zeros the shift puts at the end, it
  // drops all.
  decimal::u128 mantissa = amount.mantissa();
  if (mantissa == 0) return Decimal::from_parts(0, amount.scale(), false);
  std::uint32_t places = scale;
  while (places > amount.scale() && drop_trailing_zero(mantissa)) --places;
  return Decimal::from_parts(mantissa, places, amount.is_negative());
}

std::size_t TokenIdKeyHash::operator()(const TokenIdKey& key) const noexcept {
  const std::size_t a = std::hash<std::string>{}(key.first);
  return a ^ (std::hash<std::string>{}(key.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

Wallet Wallet::create(const Holdings& amounts, TokensMetadata tokens_metadata, std::vector<LPTokenUniv3> erc721_tokens,
                      Identifier agent_name) {
  Holdings holdings;
  holdings.reserve(amounts.size());
  for (const auto& [token, amount] : amounts) {
    const TokenMetadata* metadata = tokens_metadata.find(token);
    if (metadata == nullptr) continue;
    holdings.insert_or_assign(token, amount * pow10_decimal(metadata->decimals));
  }
  return Wallet{
      std::move(holdings), std::move(tokens_metadata), std::move(erc721_tokens), std::move(agent_name), {}, {}};
}

const TokenSymbol* Wallet::overflowed_holding(const Holdings& amounts) const {
  for (const auto& [token, amount] : amounts) {
    const Decimal* held = holdings.find(token);
    if (held != nullptr && held->is_nan() && !amount.is_nan()) return &token;
  }
  return nullptr;
}

double Wallet::to_units(const Decimal& amount, const TokenSymbol& token) const {
  const TokenMetadata* metadata = tokens_metadata.find(token);
  return metadata == nullptr ? 0.0 : amount.to_f64_scaled(metadata->decimals);
}

}  // namespace kvq::wallet
