#pragma once
// Narrowing of intermediate results whose range the algorithms guarantee. A value that
// does not fit is a broken invariant: the run stops with "Uint conversion error: ...".
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::uniswap_v3 {

[[noreturn]] void conversion_failed(const wideint::ConversionError& error);

inline wideint::U160 narrow_to_u160(const wideint::U256& value) {
  const auto narrowed = wideint::U160::try_from(value);
  if (!narrowed) [[unlikely]] conversion_failed(narrowed.error());
  return *narrowed;
}

inline wideint::I24 narrow_to_i24(const wideint::I256& value) {
  if (value < wideint::I256(wideint::I24::MIN_VALUE) || value > wideint::I256(wideint::I24::MAX_VALUE))
      [[unlikely]]
    conversion_failed(wideint::ConversionError{24});
  return wideint::I24(static_cast<std::int32_t>(static_cast<std::int64_t>(value.bits().low64())));
}

}  // namespace kvq::uniswap_v3
