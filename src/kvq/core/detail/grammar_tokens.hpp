#pragma once
// Word-level rules shared by the grammars of names and conditions. Each consumes
// its token and returns true, or leaves the position unchanged and returns false;
// none reports a label (the calling rule reports its own).
#include <string_view>

#include "kvq/core/grammar.hpp"

namespace kvq::core {

// Zero or more of space, tab and line feed (carriage return is not whitespace).
void skip_whitespace(GrammarParser& p);
// [a-zA-Z_][a-zA-Z0-9_]*
bool identifier_token(GrammarParser& p);
// "0x" and exactly 40 hexadecimal digits; a 41st digit is not part of it.
bool address_token(GrammarParser& p);
// '"' [^"]* '"'; `text` is what stands between the quotes (no escapes).
bool quoted_token(GrammarParser& p, std::string_view& text);
// "0" | [1-9][0-9]*
bool integer_token(GrammarParser& p);
// [+-]? integer
bool relative_integer_token(GrammarParser& p);
// relative_integer ("." [0-9]*)? ([eE] relative_integer)?, the exponent taken only
// when complete.
bool float_token(GrammarParser& p);

}  // namespace kvq::core
