#pragma once
// Debug renderings shared by the value types.
#include <string>
#include <string_view>

namespace kvq::core {

// The text between double quotes with quotes, backslashes and control characters
// escaped (\" \\ \n \r \t \0, other controls as \u{..}); other characters unchanged.
std::string debug_quote(std::string_view text);

}  // namespace kvq::core
