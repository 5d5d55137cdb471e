#pragma once
// Division of 256- and 512-bit dividends by a 256-bit divisor: quotient and remainder
// exactly, without allocation. A zero divisor is a caller's broken invariant and stops
// the run; callers that can meet one check it first.
#include "kvq/wideint/uint256.hpp"
#include "kvq/wideint/uint512.hpp"

namespace kvq::wideint {

struct U256DivMod {
  U256 quot;
  U256 rem;
};

struct U512DivMod {
  U512 quot;
  U256 rem;
};

U256DivMod divmod(const U256& dividend, const U256& divisor);
U512DivMod divmod(const U512& dividend, const U256& divisor);

inline U256 operator/(const U256& a, const U256& b) { return divmod(a, b).quot; }
inline U256 operator%(const U256& a, const U256& b) { return divmod(a, b).rem; }

}  // namespace kvq::wideint
