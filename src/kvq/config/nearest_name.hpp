#pragma once
// What an error suggests when a document names something that does not exist: the
// name the user most likely meant, and the names there are to choose from.
//
//   nearest_name("weth_usd", {"weth_usdc", "wbtc_usdc"})  // "weth_usdc"
//   choices_text({"weth_usdc", "wbtc_usdc"})             // "one of `weth_usdc`, `wbtc_usdc`"
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/value.hpp"

namespace kvq::config {

// The single-character edits (insertions, deletions, substitutions, letter case
// ignored) that turn `a` into `b`.
std::size_t edits_between(std::string_view a, std::string_view b);

// The candidate fewest single-character edits (insertions, deletions, substitutions,
// letter case ignored) away from `written`, the first in order on a tie; none when even
// that one needs more edits than a third of the longer name: a name that far off is
// not a slip of the keyboard, and suggesting it would mislead.
std::optional<std::string_view> nearest_name(std::string_view written, std::span<const std::string_view> candidates);

// The names as a list in an error: "`a`", "`a` or `b`", "one of `a`, `b`, `c`";
// "none" when there are none.
std::string choices_text(std::span<const std::string_view> candidates);

// " (did you mean `x`?)" for the nearest candidate, or nothing when none is near.
std::string did_you_mean(std::string_view written, std::span<const std::string_view> candidates);

// A name written in a document as an error shows it: as it is when it holds only
// letters, digits and _, otherwise quoted, its quotes, backslashes and control
// characters escaped and a long one cut, so that no text of a document can rewrite the
// message. Names offered as choices are those shown as they are.
std::string shown_name(std::string_view written);

// The form of a name in a document (an id, a key), and of an address, as errors state
// what they expected.
inline constexpr std::string_view kNameForm = "a name of letters, digits and _ that does not start with a digit";
inline constexpr std::string_view kAddressForm = "0x and 40 hexadecimal digits";

// " (did you mean `weth_usdc`?)" for a written text that is no name (weth-usdc), when
// one of `names`, names that exist (a pool of the document, a factory), is near it;
// nothing otherwise, nor for an empty or overlong text: a name made from the text
// itself (`_0x1234` of 0x1234) would name nothing in the run.
std::string did_you_mean_name(std::string_view written, std::span<const std::string_view> names);

// The texts written under `key` anywhere in `value` (a document or a part of it) that
// hold only letters, digits and _ (names and addresses), each once, in document order:
// what a slip in a reference may have meant (every "pool_name" of a document).
std::vector<std::string_view> names_written_under(const serial::Value& value, std::string_view key);

}  // namespace kvq::config
