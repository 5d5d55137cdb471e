#pragma once
// What to write instead, for the slips a newcomer makes most that the grammar can
// only report as the tokens expected where the text stops making sense (internal to
// the language): Python's `True`, a delay bound written without its `t=`, a count
// with a fraction.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvq::lang::detail {

// The form to write, as an error says it before the grammar's own text ("expected
// `true` for `True`"), when the text at the failure's byte `offset` shows such a
// slip; none otherwise.
std::optional<std::string> what_to_write(std::string_view text, std::size_t offset);

}  // namespace kvq::lang::detail
