#pragma once
// The `token` option of the pool's two field parsers: read by name or at
// position 0 and resolved in the parser's whitelist; and its symbol again when a
// field is rendered.
#include <expected>
#include <optional>
#include <string_view>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/fields/field_options.hpp"
#include "kvq/fields/field_parse_error.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/whitelist.hpp"

namespace kvq::uniswap_v3::detail {

inline constexpr std::string_view kTokenOption = "token";

// The token's position, or none when an optional token is not given. A text
// that is no token symbol or is not in the whitelist fails under "Error in
// option token:". Other options are left to the caller.
std::expected<std::optional<fields::WhitelistIndex>, fields::FieldParseError> read_token_option(
    const core::ComposedIdentifier& name, const fields::Whitelist& whitelist, fields::OptionNeed need);

// The whitelist's symbol at a stored position; none for no token.
std::expected<std::optional<std::string_view>, fields::RenderError> token_symbol(
    const fields::Whitelist& whitelist, std::optional<fields::WhitelistIndex> token);

}  // namespace kvq::uniswap_v3::detail
