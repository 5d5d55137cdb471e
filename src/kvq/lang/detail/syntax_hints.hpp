#pragma once
// What to write instead, for the slips a newcomer makes most that the grammar can
// only report as the tokens expected where the text stops making sense (internal to
// the language): Python's `True`, a delay bound written without its `t=`, a count
// with a fraction, an exponent written as Python writes it (`1e-05`), and a whole
// number too large for the integer rule.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvq::lang::detail {

// The form to write, as an error says it before the grammar's own text ("expected
// `true` for `True`"), when the text at the failure's byte `offset` shows such a
// slip; none otherwise.
std::optional<std::string> what_to_write(std::string_view text, std::size_t offset);

// What to write for the number at byte `start`, whose whole digits do not fit the
// integer rule's 64 bits: the same number with an exponent ("`1e19` for
// `10000000000000000000`"), said before the rule's own text; none for a number past
// the decimal's range, which no form holds.
std::optional<std::string> number_too_large(std::string_view text, std::size_t start);

}  // namespace kvq::lang::detail
