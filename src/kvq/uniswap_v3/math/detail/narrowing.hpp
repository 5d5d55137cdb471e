#pragma once
// Narrowing of intermediate results whose range the algorithms guarantee. A value that
// does not fit is a broken invariant: the run stops with "Uint conversion error: ...".
#include <cstdint>

#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::uniswap_v3::detail {

[[noreturn]] void conversion_failed(const wideint::ConversionError& error);

inline wideint::U160 narrow_to_u160(const wideint::U256& value) {
  const auto narrowed = wideint::U160::try_from(value);
  if (!narrowed) [[unlikely]]
    conversion_failed(narrowed.error());
  return *narrowed;
}

// Checked here rather than through I24::try_from: its optional, written a byte at a time
// and read back whole, stalls the store forwarding on the tick search's path.
inline wideint::I24 narrow_to_i24(std::int64_t value) {
  if (value < wideint::I24::MIN_VALUE || value > wideint::I24::MAX_VALUE) [[unlikely]]
    conversion_failed(wideint::ConversionError{24});
  return wideint::I24(static_cast<std::int32_t>(value));
}

}  // namespace kvq::uniswap_v3::detail
