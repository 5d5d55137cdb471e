/*
 * Matches single tokens by peeking at the parser and moving its position directly, which is why no
 * failure gets recorded here. The number rules build on each other, from integer to signed integer
 * to float, and each takes the longest prefix it can, leaving the rest to the caller.
 */
#include "kvq/core/detail/grammar_tokens.hpp"

#include <algorithm>

#include "kvq/core/pattern.hpp"

namespace kvq::core {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
void advance_while(GrammarParser& p, bool (*pred)(char)) {
  while (!p.at_end() && pred(p.peek())) p.reset(p.pos() + 1);
}
}  // namespace

void skip_whitespace(GrammarParser& p) {
  advance_while(p, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

bool identifier_token(GrammarParser& p) {
  if (p.at_end() || !is_identifier_start(p.peek())) return false;
  advance_while(p, [](char c) { return is_identifier_char(c); });
  return true;
}

bool address_token(GrammarParser& p) {
  const std::string_view rest = p.input().substr(p.pos());
  // The length test comes first because it keeps the 42-byte range, "0x" plus 40 digits, inside
  // the text.
  if (rest.size() < 42 || !rest.starts_with("0x") || !std::all_of(rest.begin() + 2, rest.begin() + 42, is_hex_digit))
    return false;
  p.reset(p.pos() + 42);
  return true;
}

bool quoted_token(GrammarParser& p, std::string_view& text) {
  const std::size_t start = p.pos();
  if (p.at_end() || p.peek() != '"') return false;
  // The search starts past the opening quote and may cross line feeds.
  const std::size_t close = p.input().find('"', start + 1);
  if (close == std::string_view::npos) return false;
  text = p.input().substr(start + 1, close - start - 1);
  p.reset(close + 1);
  return true;
}

bool integer_token(GrammarParser& p) {
  if (p.at_end()) return false;
  // A leading zero ends the number: "012" yields "0" and leaves "12".
  if (p.peek() == '0') {
    p.reset(p.pos() + 1);
    return true;
  }
  if (p.peek() < '1' || p.peek() > '9') return false;
  advance_while(p, is_digit);
  return true;
}

bool relative_integer_token(GrammarParser& p) {
  const std::size_t start = p.pos();
  if (!p.at_end() && (p.peek() == '+' || p.peek() == '-')) p.reset(start + 1);
  if (integer_token(p)) return true;
  p.reset(start);
  return false;
}

// Digits are needed before the dot but not after it, so "1." matches and ".5" does not.
bool float_token(GrammarParser& p) {
  if (!relative_integer_token(p)) return false;
  if (!p.at_end() && p.peek() == '.') {
    p.reset(p.pos() + 1);
    advance_while(p, is_digit);
  }
  if (!p.at_end() && (p.peek() == 'e' || p.peek() == 'E')) {
    const std::size_t before = p.pos();
    p.reset(before + 1);
    // An exponent without digits is given back: "1.5e+" matches as "1.5" and leaves "e+".
    if (!relative_integer_token(p)) p.reset(before);
  }
  return true;
}

}  // namespace kvq::core
