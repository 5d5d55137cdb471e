#pragma once
// The decimal text of an unsigned 128-bit integer, the one writer every component uses
// (liquidity, wallet amounts, integers of documents and templates).
#include <string>

#include "kvq/wideint/int128.hpp"

namespace kvq::wideint {

// The decimal digits of `value`, without leading zeros ("0" for zero).
std::string to_string(u128 value);

}  // namespace kvq::wideint
