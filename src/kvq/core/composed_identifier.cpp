#include "kvq/core/composed_identifier.hpp"

#include <algorithm>
#include <optional>

#include "kvq/core/pattern.hpp"

namespace kvq::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class ComposedIdentifierGrammar {
 public:
  explicit ComposedIdentifierGrammar(std::string_view text) : p_(text) {}

  template <class T>
  std::expected<T, ComposedIdentifierError> run(std::optional<T> (ComposedIdentifierGrammar::*rule)()) {
    auto result = (this->*rule)();
    if (result && p_.finish()) return std::move(*result);
    return std::unexpected(ComposedIdentifierError{ComposedIdentifierError::Syntax{p_.error()}});
  }

  std::optional<ComposedIdentifier> plain() { return composed(false); }
  std::optional<ComposedIdentifier> aggregation() { return composed(true); }

  std::optional<std::pair<ComposedIdentifier, ComposedIdentifier>> mapping() {
    const std::size_t start = p_.pos();
    auto left = composed(true);
    if (left) {
      whitespace();
      if (p_.literal("->")) {
        whitespace();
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
    if (!name_part(wildcards, out.components)) return std::nullopt;
    options(out);
    return out;
  }

  // [@] component ("." component)*; silent, reporting "composed identifier" where
  // the first component should begin.
  bool name_part(bool wildcards, std::vector<std::string_view>& components) {
    if (p_.peek() == '@') p_.reset(p_.pos() + 1);
    const std::size_t start = p_.pos();
    {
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
    if (identifier() || address() || (wildcards && p_.literal("*"))) {
      out = p_.slice(start);
      return true;
    }
    return false;
  }

  bool identifier() {
    if (!is_identifier_start(p_.peek())) return false;
    while (is_identifier_char(p_.peek())) p_.reset(p_.pos() + 1);
    return true;
  }

  bool address() {
    const std::string_view rest = p_.input().substr(p_.pos());
    if (rest.size() < 42 || !rest.starts_with("0x") ||
        !std::all_of(rest.begin() + 2, rest.begin() + 42, is_hex_digit))
      return false;
    p_.reset(p_.pos() + 42);
    return true;
  }

  void whitespace() {
    while (p_.peek() == ' ' || p_.peek() == '\t' || p_.peek() == '\n') p_.reset(p_.pos() + 1);
  }

  // ":{" _ (option (_ "," _ option)*)? _ "}"; on failure no options are taken and
  // "metric options" is reported at the opener.
  void options(ComposedIdentifier& out) {
    const std::size_t start = p_.pos();
    ComposedIdentifier parsed;
    if (p_.literal(":{")) {
      whitespace();
      if (option(parsed)) {
        for (;;) {
          const std::size_t after_option = p_.pos();
          whitespace();
          if (silent_literal(",", "option separator ','")) {
            whitespace();
            if (option(parsed)) continue;
          }
          p_.reset(after_option);
          break;
        }
      }
      whitespace();
      if (silent_literal("}", "end of option '}'")) {
        out.positional = std::move(parsed.positional);
        out.named = std::move(parsed.named);
        return;
      }
    }
    p_.expected("metric options", start);
    p_.reset(start);
  }

  bool silent_literal(std::string_view text, std::string_view label) {
    {
      GrammarParser::Silent silent(p_);
      if (p_.literal(text)) return true;
    }
    p_.expected(label);
    return false;
  }

  // identifier _ "=" _ value, else value.
  bool option(ComposedIdentifier& out) {
    const std::size_t start = p_.pos();
    {
      GrammarParser::Silent silent(p_);
      if (identifier()) {
        const std::string_view name = p_.slice(start);
        whitespace();
        std::string_view v;
        if (p_.literal("=")) {
          whitespace();
          if (value(v)) {
            out.named.emplace_back(name, v);
            return true;
          }
        }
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
    if (p_.peek() == '"') {
      const std::size_t close = p_.input().find('"', start + 1);
      if (close != std::string_view::npos) {
        out = p_.input().substr(start + 1, close - start - 1);
        p_.reset(close + 1);
        return true;
      }
      return false;
    }
    if (identifier() || number()) {
      out = p_.slice(start);
      return true;
    }
    return false;
  }

  // relative_integer ("." digit*)? ([eE] relative_integer)?
  bool number() {
    if (!relative_integer()) return false;
    if (p_.peek() == '.') {
      p_.reset(p_.pos() + 1);
      while (is_digit(p_.peek())) p_.reset(p_.pos() + 1);
    }
    if (p_.peek() == 'e' || p_.peek() == 'E') {
      const std::size_t before = p_.pos();
      p_.reset(before + 1);
      if (!relative_integer()) p_.reset(before);
    }
    return true;
  }

  bool relative_integer() {
    const std::size_t start = p_.pos();
    if (p_.peek() == '+' || p_.peek() == '-') p_.reset(start + 1);
    if (p_.peek() == '0') {
      p_.reset(p_.pos() + 1);
      return true;
    }
    if (p_.peek() < '1' || p_.peek() > '9') {
      p_.reset(start);
      return false;
    }
    while (is_digit(p_.peek())) p_.reset(p_.pos() + 1);
    return true;
  }

  GrammarParser p_;
};

}  // namespace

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
