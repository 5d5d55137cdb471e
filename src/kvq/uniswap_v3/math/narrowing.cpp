/*
 * Turns a failed integer conversion into a panic with the conversion's message, not a returned
 * Error.
 */
#include "kvq/uniswap_v3/math/detail/narrowing.hpp"

#include <fmt/format.h>

#include "kvq/base/panic.hpp"

namespace kvq::uniswap_v3::detail {

void conversion_failed(const wideint::ConversionError& error) {
  kvq::panic(fmt::format("Uint conversion error: {}", error.message()));
}

}  // namespace kvq::uniswap_v3::detail
