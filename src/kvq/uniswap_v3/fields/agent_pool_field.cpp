/*
 * Builds, names, hashes, parses and renders an agent's pool fields. The parser turns a field name
 * into a variant number by its place in the name table, resolves the token to a whitelist index,
 * and hands both with the position label to the constructor, which panics on members that do not
 * fit the kind. Rendering goes the other way, from the stored index back to a symbol, so a field
 * renders properly only beside a whitelist in the same order as the one it was parsed with.
 */
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"

#include <array>

#include <fmt/format.h>

#include "kvq/base/panic.hpp"
#include "kvq/base/try.hpp"
#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/field_options.hpp"
#include "kvq/uniswap_v3/fields/detail/pool_field_names.hpp"
#include "kvq/uniswap_v3/fields/detail/token_option.hpp"

namespace kvq::uniswap_v3 {

namespace {
using AgentPoolKind = FieldAgentUniswapV3::Kind;
constexpr std::string_view kPositionOption = "position";

std::size_t number(AgentPoolKind kind) { return static_cast<std::size_t>(kind); }

std::string optional_debug(const std::optional<core::ArcStr>& position) {
  return position ? fmt::format("Some(\"{}\")", position->as_str()) : std::string("None");
}
}  // namespace

// The checks read the members, since the position parameter has been moved from by then. The range
// check on the kind is what lets the other methods index the name tables with kind_ unchecked.
FieldAgentUniswapV3::FieldAgentUniswapV3(AgentPoolKind kind, std::optional<fields::WhitelistIndex> token,
                                         std::optional<core::ArcStr> position)
    : kind_(kind), token_(token), position_(std::move(position)) {
  const TokenUse use = token_use(kind);
  if (number(kind) >= kKinds || (use == TokenUse::None && token_) || (use == TokenUse::Required && !token_) ||
      (position_required(kind) && !position_))
    kvq::panic(fmt::format("FieldAgentUniswapV3 variant {} built with the wrong members", number(kind)));
}

std::string_view FieldAgentUniswapV3::field_name() const noexcept {
  return detail::kAgentPoolFieldNames[number(kind_)];
}

std::string FieldAgentUniswapV3::debug_text() const {
  const std::string_view variant = detail::kAgentPoolFieldVariants[number(kind_)];
  const std::string position =
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the constructor checked the required label
      position_required(kind_) ? fmt::format("\"{}\"", position_->as_str()) : optional_debug(position_);
  switch (token_use(kind_)) {
    case TokenUse::None: return fmt::format("{} {{ position: {} }}", variant, position);
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the constructor checked the required token
    case TokenUse::Required: return fmt::format("{} {{ token: {}, position: {} }}", variant, token_->value, position);
    case TokenUse::Optional: break;
  }
  // Only kinds with an optional token get here. FeesCollected with token index 1 and no label
  // gives FeesCollected { token: Some(1), position: None }, while a required token prints bare.
  const std::string token = token_ ? fmt::format("Some({})", token_->value) : std::string("None");
  return fmt::format("{} {{ token: {}, position: {} }}", variant, token, position);
}

void FieldAgentUniswapV3::hash(core::SipHasher13& hasher) const {
  hasher.write_u64(number(kind_));
  // A kind that takes no token writes no presence byte, as its variant number already settles
  // that. TokenAmount of some token without a label writes 2, then 1, the token, then 0.
  if (token_use(kind_) != TokenUse::None) {
    hasher.write_u8(token_ ? 1 : 0);
    if (token_) token_->hash(hasher);
  }
  hasher.write_u8(position_ ? 1 : 0);
  if (!position_) return;
  const std::string_view label = position_->as_str();
  // The length goes before the bytes so that the label's end is marked in the hashed stream.
  hasher.write_u64(label.size());
  hasher.write(label);
}

std::string AgentUniswapV3Parser::debug_text() const {
  return fmt::format("AgentUniswapV3Parser {{ whitelist: {} }}", whitelist.debug_text());
}

// The token first (duplicate, missing, then its resolution), then the position
// (a required one missing), and only then the options the field does not take.
std::expected<fields::DynField, fields::FieldParseError> AgentUniswapV3Parser::parse(
    std::string_view field_name, const core::ComposedIdentifier& name) const {
  // The index found is the variant number, so the name table must keep the order of Kind. Reaching
  // kKinds means no name matched.
  std::size_t kind = 0;
  while (kind < FieldAgentUniswapV3::kKinds && detail::kAgentPoolFieldNames[kind] != field_name) ++kind;
  if (kind == FieldAgentUniswapV3::kKinds) return std::unexpected(fields::UnknownField{core::ArcStr(field_name)});
  const auto chosen = static_cast<AgentPoolKind>(kind);
  const TokenUse use = FieldAgentUniswapV3::token_use(chosen);

  std::optional<fields::WhitelistIndex> token;
  if (use != TokenUse::None) {
    const auto need = use == TokenUse::Required ? fields::OptionNeed::Required : fields::OptionNeed::Optional;
    token = KVQ_TRY(detail::read_token_option(name, whitelist, need));
  }
  const auto position = fields::named_option_value(name, kPositionOption);
  if (!position && FieldAgentUniswapV3::position_required(chosen))
    return std::unexpected(
        fields::FieldParameterError{fields::FieldParameterError::MissingNamedParameter{core::ArcStr(kPositionOption)}});

  // The position name stands first so that first(1) drops the token name for kinds that take none;
  // a token option given to such a kind is then refused. The last argument allows one option
  // without a name, the token, or none.
  const std::array<std::string_view, 2> taken{kPositionOption, detail::kTokenOption};
  const bool takes_token = use != TokenUse::None;
  KVQ_TRY(fields::expect_no_options_but(name, std::span(taken).first(takes_token ? 2 : 1), takes_token ? 1 : 0));
  return fields::DynField::make<FieldAgentUniswapV3>(chosen, token,
                                                     position ? std::optional(core::ArcStr(*position)) : std::nullopt);
}

std::expected<void, fields::RenderError> AgentUniswapV3Parser::render(std::string& out,
                                                                      const fields::DynField& field) const {
  const auto* agent_field = field->as<FieldAgentUniswapV3>();
  if (!agent_field) return std::unexpected(fields::RenderError{std::string(fields::kParserSwitched)});
  // A token index that does not resolve returns here, before anything is appended to out.
  auto symbol = KVQ_TRY(detail::token_symbol(whitelist, agent_field->token()));
  const auto& position = agent_field->position();
  const std::string_view components[] = {agent_field->field_name()};
  const fields::RenderedOption options[] = {
      {detail::kTokenOption, symbol},
      {kPositionOption, position ? std::optional(position->as_str()) : std::nullopt},
  };
  fields::render_field_name(out, components, options);
  return {};
}

}  // namespace kvq::uniswap_v3
