// Names in conditions: plain identifiers, and composed identifiers (dotted field
// names with an optional option block).
#include <algorithm>

#include "kvq/core/pattern.hpp"
#include "kvq/lang/detail/condition_parser.hpp"

namespace kvq::lang::grammar {

namespace {
constexpr std::size_t kAddressLength = 42;  // "0x" and 40 hexadecimal digits
}

// [a-zA-Z_][a-zA-Z0-9_]*; no word is reserved.
std::optional<std::string_view> ConditionParser::identifier() {
  const std::size_t start = p_.pos();
  if (!core::is_identifier_start(p_.peek())) {
    p_.expected("identifier", start);
    return std::nullopt;
  }
  while (core::is_identifier_char(p_.peek())) p_.reset(p_.pos() + 1);
  return p_.slice(start);
}

// ["@"] component ("." component)+ [option block]. The name part reports only
// "composed identifier", at its start and, after an "@", also after the "@".
std::optional<core::RawIdentifier> ConditionParser::composed_identifier() {
  const std::size_t start = p_.pos();
  if (p_.peek() == '@') p_.reset(start + 1);
  const std::size_t name_start = p_.pos();
  if (name_components() < 2) {
    p_.expected("composed identifier", start);
    if (name_start != start) p_.expected("composed identifier", name_start);
    p_.reset(start);
    return std::nullopt;
  }
  core::RawIdentifier id{std::string(p_.slice(name_start)), {}, name_start};
  option_block(id);
  return id;
}

std::size_t ConditionParser::name_components() {
  core::GrammarParser::Silent silent(p_);
  std::size_t count = 0;
  if (!name_component()) return count;
  for (++count;; ++count) {
    const std::size_t before_dot = p_.pos();
    if (!p_.literal(".") || !name_component()) {
      p_.reset(before_dot);
      return count;
    }
  }
}

// An identifier or, when none matches, an address: "0x" and exactly 40
// hexadecimal digits (it ends there even if more digits follow).
bool ConditionParser::name_component() {
  if (identifier()) return true;
  const std::string_view rest = p_.input().substr(p_.pos());
  if (rest.size() < kAddressLength || !rest.starts_with("0x") ||
      !std::all_of(rest.begin() + 2, rest.begin() + kAddressLength, core::is_hex_digit))
    return false;
  p_.reset(p_.pos() + kAddressLength);
  return true;
}

// ":{" w [option (w "," w option)*] w "}". A malformed block leaves the name
// without options, ending before ":{", and reports "metric options" there.
void ConditionParser::option_block(core::RawIdentifier& id) {
  const std::size_t start = p_.pos();
  if (p_.literal(":{")) {
    whitespace();
    std::vector<std::pair<core::OptionName, core::OptionValue>> options;
    if (option(options)) {
      for (;;) {
        const std::size_t after_option = p_.pos();
        whitespace();
        if (labelled_literal(",", "option separator ','")) {
          whitespace();
          if (option(options)) continue;
        }
        p_.reset(after_option);
        break;
      }
    }
    whitespace();
    if (labelled_literal("}", "end of option '}'")) {
      id.options = std::move(options);
      return;
    }
  }
  p_.expected("metric options", start);
  p_.reset(start);
}

// identifier w "=" w value (named), else value (positional).
bool ConditionParser::option(std::vector<std::pair<core::OptionName, core::OptionValue>>& options) {
  const std::size_t start = p_.pos();
  {
    core::GrammarParser::Silent silent(p_);
    if (auto name = identifier()) {
      whitespace();
      if (p_.literal("=")) {
        whitespace();
        if (auto value = option_value()) {
          options.emplace_back(core::OptionName::named(std::string(*name)), core::OptionValue{std::string(*value)});
          return true;
        }
      }
      p_.reset(start);
    }
    if (auto value = option_value()) {
      options.emplace_back(core::OptionName::positional(), core::OptionValue{std::string(*value)});
      return true;
    }
  }
  p_.expected("metric option", start);
  p_.reset(start);
  return false;
}

// A double-quoted text without escapes (the value is what stands between the
// quotes), or a word of identifier shape. Bare numbers are not values.
std::optional<std::string_view> ConditionParser::option_value() {
  const std::size_t start = p_.pos();
  if (p_.peek() == '"') {
    const std::size_t close = p_.input().find('"', start + 1);
    if (close == std::string_view::npos) return std::nullopt;
    p_.reset(close + 1);
    return p_.input().substr(start + 1, close - start - 1);
  }
  return identifier();
}

// A token reported under a name of its own instead of its quoted text.
bool ConditionParser::labelled_literal(std::string_view token, std::string_view label) {
  {
    core::GrammarParser::Silent silent(p_);
    if (p_.literal(token)) return true;
  }
  p_.expected(label);
  return false;
}

}  // namespace kvq::lang::grammar
