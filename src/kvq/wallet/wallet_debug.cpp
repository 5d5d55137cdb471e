/*
 * Builds the debug texts from the inside out. Symbols, texts and numbers are written first, lists
 * and maps join them, and a format string puts the type and field names around the result. The
 * wallet's text reuses the ones for metadata and position tokens, so a change to either also shows
 * there.
 */
#include "kvq/wallet/wallet_debug.hpp"

#include <fmt/format.h>

#include "kvq/core/debug_text.hpp"
#include "kvq/decimal/serialized_decimal.hpp"
#include "kvq/serial/float_text.hpp"

namespace kvq::wallet {

namespace {

std::string quote_text(std::string_view text) { return core::debug_quote(text); }
std::string symbol_text(const TokenSymbol& s) { return "TokenSymbol(" + quote_text(s.as_str()) + ")"; }

template <class Items, class Text>
std::string debug_list(const Items& items, Text&& text) {
  std::string out = "[";
  for (const auto& item : items) {
    // Only the bracket is in the text before the first item, so a longer text needs a separator: 7
    // and 255 give [7, 255]. This relies on no item having an empty text.
    if (out.size() > 1) out += ", ";
    out += text(item);
  }
  return out + "]";
}

}  // namespace

std::string debug_string(const TokenMetadata& m) {
  // Doubled braces are how fmt writes one literal brace.
  return fmt::format("TokenMetadata {{ name: {}, symbol: {}, decimals: {} }}", core::debug_text(m.name),
                     symbol_text(m.symbol), m.decimals);
}

std::string debug_string(const LPTokenUniv3& t) {
  return fmt::format(
      "LPTokenUniv3 {{ token_id: {}, tick_lower: {}, tick_upper: {}, liquidity: {}, pool_name: {}, "
      "fee_growth_inside_0_last_x128: {}, fee_growth_inside_1_last_x128: {}, tokens_owed_0: {}, tokens_owed_1: {} }}",
      quote_text(t.token_id), t.tick_lower, t.tick_upper, t.liquidity.str(), quote_text(t.pool_name),
      serial::float_debug(t.fee_growth_inside_0_last_x128), serial::float_debug(t.fee_growth_inside_1_last_x128),
      t.tokens_owed_0.str(), t.tokens_owed_1.str());
}

std::string debug_string(const Wallet& w) {
  // The wrapper marks the amount as smallest units, which a bare Decimal does not tell.
  const auto holdings = debug_entries(w.holdings, symbol_text, [](const Decimal& amount) {
    return decimal::debug_string(decimal::UnscaledDecimal{amount});
  });
  const auto metadata =
      debug_entries(w.tokens_metadata, symbol_text, [](const TokenMetadata& m) { return debug_string(m); });
  const auto tokens = debug_list(w.erc721_tokens, [](const LPTokenUniv3& t) { return debug_string(t); });
  const auto mapping = debug_entries(
      w.mapping_token_ids,
      [](const TokenIdKey& key) { return fmt::format("({}, {})", quote_text(key.first), quote_text(key.second)); },
      [](const std::vector<std::string>& ids) { return debug_list(ids, quote_text); });
  // Bytes show as numbers, not characters: 65 stays 65.
  const auto store = debug_entries(w.user_metadata_store, quote_text, [](const std::vector<std::uint8_t>& bytes) {
    return debug_list(bytes, [](std::uint8_t b) { return std::to_string(b); });
  });
  return fmt::format(
      "Wallet {{ holdings: {}, tokens_metadata: {}, erc721_tokens: {}, agent_name: Identifier({}), "
      "mapping_token_ids: {}, user_metadata_store: {} }}",
      holdings, metadata, tokens, quote_text(w.agent_name.as_str()), mapping, store);
}

}  // namespace kvq::wallet
