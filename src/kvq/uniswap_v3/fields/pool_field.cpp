/*
 * Builds, prints, hashes, parses and renders the pool's metric names. A kind's number is the
 * shared key: it indexes the name tables and goes first into the hash, and token_use decides at
 * each step whether a token belongs to it. Parsing turns a name and its options into a field
 * holding a whitelist position, and rendering turns that position back into a symbol through the
 * same whitelist.
 */
#include "kvq/uniswap_v3/fields/pool_field.hpp"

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
using PoolKind = FieldUniswapV3::Kind;
std::size_t number(PoolKind kind) { return static_cast<std::size_t>(kind); }
}  // namespace

FieldUniswapV3::FieldUniswapV3(PoolKind kind, std::optional<fields::WhitelistIndex> token)
    : kind_(kind), token_(token) {
  const TokenUse use = token_use(kind);
  // The range test guards the name tables, which field_name and debug_text index by kind without a
  // check of their own. An Optional kind passes with or without a token.
  if (number(kind) >= kKinds || (use == TokenUse::None && token) || (use == TokenUse::Required && !token))
    kvq::panic(fmt::format("FieldUniswapV3 variant {} built with the wrong token", number(kind)));
}

std::string_view FieldUniswapV3::field_name() const noexcept { return detail::kPoolFieldNames[number(kind_)]; }

std::string FieldUniswapV3::debug_text() const {
  const std::string_view variant = detail::kPoolFieldVariants[number(kind_)];
  switch (token_use(kind_)) {
    case TokenUse::None: return std::string(variant);
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the constructor checked the required token
    case TokenUse::Required: return fmt::format("{} {{ token: {} }}", variant, token_->value);
    case TokenUse::Optional: break;
  }
  if (!token_) return fmt::format("{} {{ token: None }}", variant);
  return fmt::format("{} {{ token: Some({}) }}", variant, token_->value);
}

void FieldUniswapV3::hash(core::SipHasher13& hasher) const {
  hasher.write_u64(number(kind_));
  if (token_use(kind_) == TokenUse::None) return;
  // The presence byte keeps TotalFees without a token apart from TotalFees with the token at
  // position 0.
  hasher.write_u8(token_ ? 1 : 0);
  if (token_) token_->hash(hasher);
}

std::string UniswapV3Parser::debug_text() const {
  return fmt::format("UniswapV3Parser {{ whitelist: {} }}", whitelist.debug_text());
}

std::expected<fields::DynField, fields::FieldParseError> UniswapV3Parser::parse(
    std::string_view field_name, const core::ComposedIdentifier& name) const {
  // A linear search over the names; ending at kKinds means that none matched, so the cast to a
  // kind below stays in range.
  std::size_t kind = 0;
  while (kind < FieldUniswapV3::kKinds && detail::kPoolFieldNames[kind] != field_name) ++kind;
  if (kind == FieldUniswapV3::kKinds) return std::unexpected(fields::UnknownField{core::ArcStr(field_name)});
  const auto chosen = static_cast<PoolKind>(kind);
  const TokenUse use = FieldUniswapV3::token_use(chosen);
  if (use == TokenUse::None) {
    KVQ_TRY(fields::expect_no_options(name));
    return fields::DynField::make<FieldUniswapV3>(chosen);
  }
  const auto need = use == TokenUse::Required ? fields::OptionNeed::Required : fields::OptionNeed::Optional;
  auto token = KVQ_TRY(detail::read_token_option(name, whitelist, need));
  // Runs after the token has been read, so a bad token is reported ahead of a stray option.
  KVQ_TRY(fields::expect_no_other_options(name, detail::kTokenOption));
  return fields::DynField::make<FieldUniswapV3>(chosen, token);
}

std::expected<void, fields::RenderError> UniswapV3Parser::render(std::string& out,
                                                                 const fields::DynField& field) const {
  // Null when the field is of another type than this parser's own, which is reported as an error.
  const auto* pool_field = field->as<FieldUniswapV3>();
  if (!pool_field) return std::unexpected(fields::RenderError{std::string(fields::kParserSwitched)});
  // Looked up before anything is written, so a position outside the whitelist leaves `out` as it
  // was.
  auto symbol = KVQ_TRY(detail::token_symbol(whitelist, pool_field->token()));
  const std::string_view components[] = {pool_field->field_name()};
  const fields::RenderedOption options[] = {{detail::kTokenOption, symbol}};
  fields::render_field_name(out, components, options);
  return {};
}

}  // namespace kvq::uniswap_v3
