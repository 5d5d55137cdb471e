#pragma once
// Where a reading error of a document arose, as its text shows it: the document
// path of the refused value, then what was expected there, in front of the reader's
// own text.
//
//   placed(error, "backtest_environment")
//   // "backtest_environment.token_addresses.USDC: expected the token's address, 0x and
//   //  40 hexadecimal digits: odd number of digits"
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq/serial/error.hpp"

namespace kvq::config {

// "path: expected form" for an error that carries a path below `base` (a document
// path, or empty for the document's root); "base: expected form" for an error about
// `base` itself that says what it expected, and none for any other.
// A name the field expects is stated in its form with the name most likely meant:
// among the place's own choices, or else among `names`, names that exist (the
// document's pools, the factories), never one made of the text written.
std::optional<std::string> field_place(const serial::Error& error, std::string_view base = {},
                                       std::span<const std::string_view> names = {});

// The error with its field_place in front of its message; its position kept.
serial::Error placed(serial::Error error, std::string_view base = {}, std::span<const std::string_view> names = {});

}  // namespace kvq::config
