#pragma once
// White-space trimming by the Unicode White_Space property, for identifiers read from
// the environment.
#include <string_view>

namespace kvq::market_data {

// `text` (valid UTF-8) without its leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace kvq::market_data
