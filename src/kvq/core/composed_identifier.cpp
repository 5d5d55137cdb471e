/*
 * Parses dotted field names with an optional options block, and writes them back in one fixed
 * form. Each public parse function builds a fresh grammar object over the text and hands one entry
 * rule to run, which demands that the rule succeed and use up the whole input. Rules share the
 * position and failure record in p_: a rule moves the position forward as it matches, and an
 * alternative that fails puts it back before the next is tried. The parsed pieces are views, so
 * the caller's text has to stay alive as long as the result.
 */
#include "kvq/core/composed_identifier.hpp"

#include <algorithm>
#include <optional>

#include "kvq/core/detail/grammar_tokens.hpp"

namespace kvq::core {

namespace {

// One object serves one parse, since neither the position nor the recorded failures are cleared
// between runs.
class ComposedIdentifierGrammar {
 public:
  explicit ComposedIdentifierGrammar(std::string_view text) : p_(text) {}

  template <class T>
  std::expected<T, ComposedIdentifierError> run(std::optional<T> (ComposedIdentifierGrammar::*rule)()) {
    // A rule may stop early and still succeed, so finish turns leftover text into an "EOF"
    // failure. The error shows the furthest failure, which can lie beyond the stop: "a:{" stops at
    // offset 1, but the error is at 1:4, where an option or the closing brace was expected.
    auto result = (this->*rule)();
    if (result && p_.finish()) return std::move(*result);
    return std::unexpected(ComposedIdentifierError{ComposedIdentifierError::Syntax{p_.error()}});
  }

  std::optional<ComposedIdentifier> plain() { return composed(false); }
  std::optional<ComposedIdentifier> aggregation() { return composed(true); }

  // Both sides accept "*" and their own options block. The mapping label is recorded at the start,
  // so it shows up when nothing failed further on, as with empty text.
  std::optional<std::pair<ComposedIdentifier, ComposedIdentifier>> mapping() {
    const std::size_t start = p_.pos();
    auto left = composed(true);
    if (left) {
      skip_whitespace(p_);
      if (p_.literal("->")) {
        skip_whitespace(p_);
        if (auto right = composed(true)) return std::pair{std::move(*left), std::move(*right)};
      }
    }
    p_.expected("composed identifier mapping", start);
    p_.reset(start);
    return std::nullopt;
  }

 private:
  std::optional<ComposedIdentifier> composed(bool wildcards) {
    ComposedIdentifier out;
    // The name is required but the options are not: options returns nothing, and a block that does
    // not parse stays unread for the caller to trip over.
    if (!name_part(wildcards, out.components)) return std::nullopt;
    options(out);
    return out;
  }

  // [@] component ("." component)*; silent, reporting "composed identifier" where
  // the first component should begin.
  bool name_part(bool wildcards, std::vector<std::string_view>& components) {
    // The "@" is dropped: "@a.b" and "a.b" give equal components. The start is taken after it, so
    // a missing name is reported behind the "@".
    if (p_.peek() == '@') p_.reset(p_.pos() + 1);
    const std::size_t start = p_.pos();
    {
      // The inner scope must end before expected is called below, because a label reported while
      // silent is discarded.
      GrammarParser::Silent silent(p_);
      std::string_view first;
      if (component(wildcards, first)) {
        components.push_back(first);
        for (;;) {
          const std::size_t before_dot = p_.pos();
          std::string_view next;
          if (p_.literal(".") && component(wildcards, next)) {
            components.push_back(next);
            continue;
          }
          // Gives back a dot with no component after it. For "a." the result is the single
          // component "a", and the dot is left over as unconsumed input.
          p_.reset(before_dot);
          break;
        }
        return true;
      }
    }
    p_.expected("composed identifier", start);
    p_.reset(start);
    return false;
  }

  bool component(bool wildcards, std::string_view& out) {
    const std::size_t start = p_.pos();
    if (identifier_token(p_) || address_token(p_) || (wildcards && p_.literal("*"))) {
      out = p_.slice(start);
      return true;
    }
    return false;
  }

  // ":{" _ (option (_ "," _ option)*)? _ "}"; on failure no options are taken and
  // "metric options" is reported at the opener.
  void options(ComposedIdentifier& out) {
    const std::size_t start = p_.pos();
    // Options collect in a scratch value and move to the result once the closing brace is seen, so
    // a broken block leaves no partial options behind.
    ComposedIdentifier parsed;
    if (p_.literal(":{")) {
      skip_whitespace(p_);
      // The first option may be absent, so ":{}" is accepted and gives the same value as no block
      // at all.
      if (option(parsed)) {
        for (;;) {
          const std::size_t after_option = p_.pos();
          skip_whitespace(p_);
          if (p_.token(",", "option separator ','")) {
            skip_whitespace(p_);
            if (option(parsed)) continue;
          }
          // Steps back before a comma that no option follows. In "a:{x,}" the brace is then looked
          // for at the comma and the block fails, with the error at column 6, where the option was
          // expected.
          p_.reset(after_option);
          break;
        }
      }
      skip_whitespace(p_);
      if (p_.token("}", "end of option '}'")) {
        out.positional = std::move(parsed.positional);
        out.named = std::move(parsed.named);
        return;
      }
    }
    p_.expected("metric options", start);
    p_.reset(start);
  }

  // identifier _ "=" _ value, else value.
  bool option(ComposedIdentifier& out) {
    const std::size_t start = p_.pos();
    {
      GrammarParser::Silent silent(p_);
      if (identifier_token(p_)) {
        const std::string_view name = p_.slice(start);
        skip_whitespace(p_);
        std::string_view v;
        if (p_.literal("=")) {
          skip_whitespace(p_);
          if (value(v)) {
            out.named.emplace_back(name, v);
            return true;
          }
        }
        // A bare identifier is also a value, so without a complete "= value" the text is read
        // again from the start: "x" becomes positional, while "x = 5" becomes the named pair x and
        // 5.
        p_.reset(start);
      }
      std::string_view v;
      if (value(v)) {
        out.positional.push_back(v);
        return true;
      }
    }
    p_.expected("metric option", start);
    p_.reset(start);
    return false;
  }

  // "text" | identifier | float; the value is the text without its quotes.
  bool value(std::string_view& out) {
    const std::size_t start = p_.pos();
    // The quoted form sets out itself, without the quotes. The other forms slice from the start,
    // so numbers keep their spelling, and an empty "" is a valid value.
    if (quoted_token(p_, out)) return true;
    if (identifier_token(p_) || float_token(p_)) {
      out = p_.slice(start);
      return true;
    }
    return false;
  }

  GrammarParser p_;
};

}  // namespace

// Every option value is quoted, whatever its written form: "@a.b:{z=1, 5, c=x}" becomes a.b:{"5",
// c="x", z="1"}. Nothing is escaped, which suits parsed values because none can contain a double
// quote.
std::string ComposedIdentifier::to_string() const {
  std::string out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) out += '.';
    out += components[i];
  }
  if (positional.empty() && named.empty()) return out;
  out += ":{";
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ", ";
    first = false;
  };
  for (std::string_view v : positional) {
    separate();
    out += '"';
    out += v;
    out += '"';
  }
  // Sorts a copy, so the stored order stays as written; equality compares that stored order, and
  // two values can therefore print alike yet differ. The stable sort keeps repeated names in
  // written order.
  auto sorted = named;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, v] : sorted) {
    separate();
    out += name;
    out += "=\"";
    out += v;
    out += '"';
  }
  out += '}';
  return out;
}

std::string ComposedIdentifierError::to_string() const {
  if (const auto* syntax = std::get_if<Syntax>(&error)) return "Syntax Error: " + syntax->error.to_string();
  return "Parse Error: " + std::get<Parse>(error).message;
}

std::expected<ComposedIdentifier, ComposedIdentifierError> parse_composed_identifier(std::string_view text) {
  return ComposedIdentifierGrammar(text).run(&ComposedIdentifierGrammar::plain);
}

std::expected<ComposedIdentifier, ComposedIdentifierError> parse_aggregation_field(std::string_view text) {
  return ComposedIdentifierGrammar(text).run(&ComposedIdentifierGrammar::aggregation);
}

std::expected<std::pair<ComposedIdentifier, ComposedIdentifier>, ComposedIdentifierError>
parse_aggregation_field_mapping(std::string_view text) {
  return ComposedIdentifierGrammar(text).run(&ComposedIdentifierGrammar::mapping);
}

}  // namespace kvq::core
