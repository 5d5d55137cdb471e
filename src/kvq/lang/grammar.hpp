#pragma once
// The condition language: a whole text to one boolean syntax tree, or the error
// at the furthest position reached with the tokens expected there
// ("error at 1:4: expected one of ..."). A numeric literal that cannot be held
// and a condition nested too deeply to be saved end the parse with a message.
#include <expected>
#include <string_view>

#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang::grammar {

// Leading and trailing whitespace (space, tab, line feed) is allowed; everything
// else must belong to the condition. Identifiers come back `Unchecked`, with
// byte positions into `text`. Keeps no state; safe from any thread.
std::expected<BoolExpr, LangError> condition(std::string_view text);

}  // namespace kvq::lang::grammar
