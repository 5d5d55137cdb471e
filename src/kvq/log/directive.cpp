/*
 * Parses one directive of the log filter by cutting it at its delimiters, and matches the parsed
 * conditions against targets and span fields. parse_directive separates target, span condition and
 * level; the bracketed text goes on to parse_span_condition, and what stands in its braces to
 * parse_field_condition, which compiles a value pattern once for all later matches. Parsing stops
 * at the first problem and returns its text.
 */
#include "kvq/log/directive.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <regex>

#include "kvq/base/try.hpp"

namespace kvq::log {

// Field values can be long (documents, lists). The default matcher recurses once per
// character and overflows the stack on a few hundred kilobytes; polynomial mode uses the
// breadth-first matcher, linear in the value, and refuses back-references instead.
class ValuePattern {
 public:
  // Throws std::regex_error on a malformed pattern, which parse_field_condition turns into an
  // error text.
  explicit ValuePattern(const std::string& text)
      : regex_(text, std::regex::ECMAScript | std::regex::optimize | std::regex_constants::__polynomial) {}
  // regex_match has to cover the whole value: `alice|bob` accepts "bob" but not "bobby".
  bool matches(const std::string& value) const { return std::regex_match(value, regex_); }

 private:
  std::regex regex_;
};

namespace {

constexpr std::string_view kReserved = "[]{}=";

// An empty text passes, so callers that need a name test for that themselves.
bool is_plain_name(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return kReserved.find(c) != std::string_view::npos || c == ' ' || c == '\t'; });
}

std::expected<LevelFilter, std::string> parse_level(std::string_view text) {
  if (text.empty()) return std::unexpected("missing level after `=`");
  if (auto level = parse_level_filter(text)) return *level;
  return std::unexpected(fmt::format("`{}` is not a level (expected trace, debug, info, warn, error or off)", text));
}

std::expected<FieldCondition, std::string> parse_field_condition(std::string_view text) {
  // Cuts at the first `=`, so the pattern may hold more of them: `agent=a=b` is the field `agent`
  // with pattern `a=b`. Without one, `equals` is npos and the whole text becomes the name.
  std::size_t equals = text.find('=');
  std::string_view name = text.substr(0, equals);
  if (name.empty()) return std::unexpected("missing field name");
  if (!is_plain_name(name)) return std::unexpected(fmt::format("invalid field name `{}`", name));
  FieldCondition condition{std::string(name), nullptr};
  if (equals == std::string_view::npos) return condition;
  std::string pattern(text.substr(equals + 1));
  try {
    condition.pattern = std::make_shared<const ValuePattern>(pattern);
  } catch (const std::regex_error& error) {
    return std::unexpected(fmt::format("invalid field value pattern `{}`: {}", pattern, error.what()));
  }
  return condition;
}

// The text between "[" and "]": a span name, a field condition in braces, or both.
std::expected<SpanCondition, std::string> parse_span_condition(std::string_view text) {
  // The first brace ends the name, so a pattern may have braces of its own: `run{id=a{2}}` gives
  // the name `run` and the field text `id=a{2}`.
  std::size_t brace = text.find('{');
  SpanCondition condition{std::string(text.substr(0, brace)), std::nullopt};
  if (!is_plain_name(condition.name)) return std::unexpected(fmt::format("invalid span name `{}`", condition.name));
  if (brace == std::string_view::npos) {
    if (condition.name.empty()) return std::unexpected("empty span condition `[]`");
    return condition;
  }
  // A brace was found, so the text is not empty and back() is valid. Past this test the closing
  // brace lies after the opening one, which keeps the length computed below from wrapping around.
  if (text.back() != '}') return std::unexpected("missing `}` after the field condition");
  std::string_view field = text.substr(brace + 1, text.size() - brace - 2);
  if (field.empty()) return std::unexpected("empty field condition `{}`");
  condition.field = KVQ_TRY(parse_field_condition(field));
  return condition;
}

}  // namespace

bool FieldCondition::matches(const Fields& fields) const {
  // Name and pattern must hold for the same field; if a name occurs more than once, one matching
  // value is enough.
  return std::any_of(fields.begin(), fields.end(), [this](const Field& field) {
    return field.name == name && (!pattern || pattern->matches(field.value));
  });
}

bool target_is_under(std::string_view target, std::string_view prefix) noexcept {
  if (prefix.empty()) return true;
  if (!target.starts_with(prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

std::expected<Directive, std::string> parse_directive(std::string_view piece) {
  Directive directive;
  // Brackets are looked for before `=`, because a field condition can contain one: cutting
  // `[run{agent=bob}]=info` at its first `=` would split the condition.
  std::size_t open = piece.find('[');
  std::string_view head = piece;  // target text
  std::string_view level_text;
  if (open == std::string_view::npos) {
    std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      // With neither bracket nor `=`, the piece is read as a level, so a target alone is not
      // accepted as a directive.
      directive.level = KVQ_TRY(parse_level(piece));
      return directive;
    }
    head = piece.substr(0, equals);
    level_text = piece.substr(equals + 1);
    // Only this form insists on a target; `[run]=debug` leaves `head` empty, which passes the name
    // check below and stands for every target.
    if (head.empty()) return std::unexpected("missing target before `=`");
  } else {
    // The last `]` closes the condition, so a pattern may use character classes:
    // `[{id=[0-9]+}]=info` yields the condition `{id=[0-9]+}` and the level `info`.
    std::size_t close = piece.rfind(']');
    if (close == std::string_view::npos || close < open) return std::unexpected("missing `]` after the span condition");
    head = piece.substr(0, open);
    std::string_view after = piece.substr(close + 1);
    if (!after.starts_with('=')) return std::unexpected("expected `=` and a level after `]`");
    level_text = after.substr(1);
    directive.span = KVQ_TRY(parse_span_condition(piece.substr(open + 1, close - open - 1)));
  }
  if (!is_plain_name(head)) return std::unexpected(fmt::format("invalid target `{}`", head));
  auto level = KVQ_TRY(parse_level(level_text));
  directive.target = std::string(head);
  directive.level = level;
  return directive;
}

}  // namespace kvq::log
