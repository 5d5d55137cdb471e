/*
 * Translates the token option both ways: from the text in a field name to a whitelist position,
 * and from a position back to its symbol. In both directions an absent token is an empty success,
 * distinct from an error.
 */
#include "kvq/uniswap_v3/fields/detail/token_option.hpp"

#include <utility>

namespace kvq::uniswap_v3::detail {

std::expected<std::optional<fields::WhitelistIndex>, fields::FieldParseError> read_token_option(
    const core::ComposedIdentifier& name, const fields::Whitelist& whitelist, fields::OptionNeed need) {
  auto text = fields::option_value(name, kTokenOption, need);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::optional<std::string_view> given = *text;
  // Whether absence is allowed was already settled by `need` in option_value.
  if (!given) return std::nullopt;
  auto index = fields::with_option_context(whitelist.parse_token_id(*given), kTokenOption);
  if (!index) return std::unexpected(std::move(index.error()));
  return *index;
}

std::expected<std::optional<std::string_view>, fields::RenderError> token_symbol(
    const fields::Whitelist& whitelist, std::optional<fields::WhitelistIndex> token) {
  if (!token) return std::nullopt;
  // The whitelist checks the position, and its error becomes a render error.
  auto symbol = whitelist.symbol_at(*token);
  if (!symbol) return std::unexpected(fields::RenderError{symbol.error().to_string()});
  return (*symbol)->as_str();
}

}  // namespace kvq::uniswap_v3::detail
