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

constexpr decimal::u128 pow5(unsigned k) {
  decimal::u128 p = 1;
  while (k-- > 0) p *= 5;
  return p;
}

// The inverse of 5^k modulo 2^128 (Newton's iteration doubles the bits it is right
// in): an exact division by 5^k is a multiplication by it.
constexpr decimal::u128 inverse_of_pow5(unsigned k) {
  const decimal::u128 odd = pow5(k);
  decimal::u128 inverse = 1;
  for (int i = 0; i < 7; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

// Takes K trailing zeros off `mantissa` if it ends in as many; in 64 bits when it
// fits. Wider, the last K digits come from the halves and the zeros go by a shift and
// an exact division by 5^K, where `%` and `/` would be library calls.
template <unsigned K>
bool drop_trailing_zeros(decimal::u128& mantissa) {
  static_assert(K <= 9, "both halves' remainders multiply within 64 bits");
  constexpr std::uint64_t power = [] {
    std::uint64_t p = 1;
    for (unsigned i = 0; i < K; ++i) p *= 10;
    return p;
  }();
  constexpr std::uint64_t wrap = static_cast<std::uint64_t>((decimal::u128{1} << 64) % power);
  constexpr decimal::u128 inverse = inverse_of_pow5(K);
  static_assert(inverse * pow5(K) == 1);
  const auto low = static_cast<std::uint64_t>(mantissa);
  const auto high = static_cast<std::uint64_t>(mantissa >> 64);
  if (high == 0) {
    if (low % power != 0) return false;
    mantissa = low / power;
    return true;
  }
  if ((high % power * wrap + low % power) % power != 0) return false;
  mantissa = (mantissa >> K) * inverse;
  return true;
}

// Takes up to `most` trailing zeros off `mantissa`, eight at a time and then the
// rest by halves; how many it took.
unsigned drop_trailing_zeros(decimal::u128& mantissa, unsigned most) {
  unsigned dropped = 0;
  while (most - dropped >= 8 && drop_trailing_zeros<8>(mantissa)) dropped += 8;
  if (most - dropped >= 4 && drop_trailing_zeros<4>(mantissa)) dropped += 4;
  if (most - dropped >= 2 && drop_trailing_zeros<2>(mantissa)) dropped += 2;
  if (most - dropped >= 1 && drop_trailing_zeros<1>(mantissa)) dropped += 1;
  return dropped;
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
  const std::uint32_t places = scale - drop_trailing_zeros(mantissa, decimals);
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

}  // namespace kvq::wallet
