// Reading, checking and moving a wallet's holdings.
#include <cstddef>

#include <fmt/format.h>

#include "kvq/log/log.hpp"
#include "kvq/serial/float_text.hpp"
#include "kvq/wallet/detail/holding_messages.hpp"
#include "kvq/wallet/units.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::wallet {

namespace {

constexpr const char* kNoReason = "No reason provided";

std::string_view reason(const ActionName& action_name) {
  return action_name ? std::string_view(*action_name) : std::string_view(kNoReason);
}

// Raw amounts in debug messages: "1500000(unscaled)".
std::string unscaled(const Decimal& amount) { return amount.to_string() + "(unscaled)"; }

// A holding that would leave the decimal range (or be computed from an absent amount)
// is refused: an absent holding would read as unknown forever after.
WalletError overflow() { return WalletError{WalletError::Conversion{WalletError::ConversionKind::Overflow}}; }

}  // namespace

// Finds metadata by trying the entry at the token's holdings position first, and searches by key
// only when that entry is another token's or the position is past the end. With two metadata
// entries, place 2 fails the size test and goes straight to find. The key comparison is what
// allows the two maps to differ in order. Null means no metadata.
const TokenMetadata* Wallet::metadata_of(const TokenSymbol& token, std::size_t place) const {
  if (place < tokens_metadata.size()) {
    const auto& [key, metadata] = *(tokens_metadata.begin() + static_cast<std::ptrdiff_t>(place));
    if (key == token) return &metadata;
  }
  return tokens_metadata.find(token);
}

// Turns raw units into whole tokens as a double: 1500000 with 6 decimals gives 1.5. Without
// metadata the result is 0.0, so a zero does not prove an empty holding.
double Wallet::to_units(const Decimal& amount, const TokenSymbol& token, std::size_t place, ValuationMemo* memo) const {
  const TokenMetadata* metadata = metadata_of(token, place);
  if (metadata == nullptr) return 0.0;
  // The memo is indexed by position, so a call without a real place converts directly.
  return memo != nullptr && place != kAnyPlace ? memo->in_units(place, amount, metadata->decimals)
                                               : amount.to_f64_scaled(metadata->decimals);
}

// A token that is not held reads as zero, while a held NaN comes back as NaN; callers tell unknown
// from empty by that.
Decimal Wallet::get_balance_of(const TokenSymbol& token) const {
  const Decimal* held = holdings.find(token);
  return held ? *held : Decimal();
}

double Wallet::balance_of_float(const TokenSymbol& token) const { return to_units(get_balance_of(token), token); }

double Wallet::float_representation(const Decimal& amount, const TokenSymbol& token) const {
  // The amount is already in whole tokens: no decimals are applied.
  return tokens_metadata.contains(token) ? amount.to_f64() : 0.0;
}

std::vector<TokenSymbol> Wallet::get_list_tokens() const {
  std::vector<TokenSymbol> tokens;
  tokens.reserve(holdings.size());
  for (const auto& [token, amount] : holdings) tokens.push_back(token);
  return tokens;
}

std::optional<Decimal> Wallet::drop_token(const TokenSymbol& token) {
  auto removed = holdings.remove(token);
  if (!removed) return std::nullopt;
  return removed->first;
}

bool Wallet::has_enough_balance(const Decimal& amount, const TokenSymbol& token, const ActionName& action_name) const {
  const Decimal balance = get_balance_of(token);
  // An absent balance or amount is unknown, and an unknown balance is never enough.
  if (!balance.is_nan() && !amount.is_nan() && balance >= amount) return true;
  // Both figures print as zero for a token without metadata, as to_units has no decimals to apply.
  KVQ_WARN("simulator::wallet", "Warning: Insufficient balance - {} {} required, {} available for agent {}",
           serial::float_plain(to_units(amount, token)), token, serial::float_plain(to_units(balance, token)),
           agent_name);
  if (action_name) KVQ_DEBUG("simulator::wallet", "Action: {}", *action_name);
  return false;
}

// Takes the amount out of the holding. The checks all come before the write, so an error leaves
// the holdings as they were.
std::expected<void, WalletError> Wallet::transfer_from(const TokenSymbol& token, const Decimal& amount,
                                                       const ActionName& action_name) {
  // A zero amount succeeds even when the balance is absent. NaN is tested first so that an absent
  // amount goes on to the refusal below.
  if (!amount.is_nan() && amount.is_zero()) return {};
  const Decimal balance = get_balance_of(token);
  if (balance.is_nan() || amount.is_nan() || balance < amount) {
    return std::unexpected(WalletError{WalletError::InsufficientBalances{
        to_units(amount, token), token, to_units(balance, token), agent_name, action_name}});
  }
  Decimal* held = holdings.find(token);
  // Only a negative amount can take the difference past the decimal range.
  if (held != nullptr && (*held - amount).is_nan()) return std::unexpected(overflow());
  KVQ_DEBUG("simulator::wallet", "Transfer {} of {} from wallet. for {}", unscaled(amount), token, reason(action_name));
  if (held != nullptr) *held = *held - amount;
  return {};
}

// Unlike transfer_from, this adds an entry for a token not held yet, even for a zero amount. The
// sum is worked out before anything is stored, so a NaN result is refused with the old holding
// intact.
std::expected<void, WalletError> Wallet::transfer_to(const TokenSymbol& token, const Decimal& amount,
                                                     const ActionName& action_name) {
  const Decimal sum = get_balance_of(token) + amount;
  if (sum.is_nan()) return std::unexpected(overflow());
  KVQ_DEBUG("simulator::wallet", "Transfer {} of {} to wallet if the token exist for {}", unscaled(amount), token,
            reason(action_name));
  holdings.insert_or_assign(token, sum);
  return {};
}

namespace detail {

void log_collected(const TokenSymbol& token, const Decimal& amount, const ActionName& action_name) {
  KVQ_DEBUG("simulator::wallet", "Transfer {} of {} to wallet if the token exist for {}", unscaled(amount), token,
            reason(action_name));
}

void log_set(const TokenSymbol& token, const Decimal& value) {
  KVQ_DEBUG("simulator::wallet", "Value set to {} for {} to the wallet", unscaled(value), token);
}

}  // namespace detail

void collect_to_wallet(const WalletView& wallet, const TokenSymbol& token, const Decimal& amount,
                       const ActionName& action_name) {
  detail::log_collected(token, amount, action_name);
  auto holdings = wallet.field<&Wallet::holdings>();
  // The entry below reads its old value before adding, so a token not held yet starts at zero.
  if (!holdings.get().contains(token)) holdings.insert(token, Decimal());
  auto entry = holdings.entry(token);
  entry.set(entry.get() + amount);
}

void set_value(const WalletView& wallet, const TokenSymbol& token, const Decimal& value) {
  detail::log_set(token, value);
  wallet.field<&Wallet::holdings>().insert(token, value);
}

// Adds each priced holding, in whole tokens times its price, to start: from 10, a raw 1500000 with
// 6 decimals at price 2 gives 10 + 1.5 * 2 = 13. A priced token without metadata ends the call
// with an error.
std::expected<Decimal, std::string> Wallet::holdings_value(const Decimal& start, const SpotPriceLookup& spot,
                                                           ValuationMemo* memo) const {
  Decimal value = start;
  // Counts skipped holdings too, since the price lookup, the metadata search and the memo all take
  // it as the position in holdings.
  std::size_t place = 0;
  for (const auto& [token, amount] : holdings) {
    // A token the oracle cannot price adds nothing, with or without metadata.
    const std::size_t at = place++;
    const std::optional<Decimal> price = spot.spot_price(token, at);
    if (!price) continue;
    const TokenMetadata* metadata = metadata_of(token, at);
    if (metadata == nullptr) {
      return std::unexpected(
          fmt::format("Token {} metadata not initialized in agent {} wallet [cf issue #555]", token, agent_name));
    }
    const Decimal units =
        memo != nullptr ? memo->whole(at, amount, metadata->decimals) : whole_units(amount, metadata->decimals);
    if (price->is_nan() || units.is_nan()) {
      // One unknown price or amount makes the whole value unknown. The loop still goes on, so a
      // later priced token without metadata is reported as an error.
      value = Decimal::nan();
    } else {
      const Decimal term = units * *price;
      // A sum on an untouched zero is the term itself, digit for digit (it takes the
      // term's scale, and a product is never a negative zero): no addition is needed.
      value = value.identical(Decimal()) ? term : value + term;
    }
  }
  return value;
}

}  // namespace kvq::wallet
