#pragma once
// Division of 256- and 512-bit dividends by 256- and 512-bit divisors: quotient and
// remainder exactly, without allocation. A zero divisor is a caller's broken invariant
// and stops the run; callers that can meet one check it first.
#include "kvq/wideint/uint256.hpp"
#include "kvq/wideint/uint512.hpp"

namespace kvq::wideint {

template <typename Quotient, typename Remainder>
struct DivMod {
  Quotient quot;
  Remainder rem;
};

using U256DivMod = DivMod<U256, U256>;
using U512DivMod = DivMod<U512, U256>;

U256DivMod divmod(const U256& dividend, const U256& divisor);
U512DivMod divmod(const U512& dividend, const U256& divisor);
DivMod<U512, U512> divmod(const U512& dividend, const U512& divisor);

inline U256 operator/(const U256& a, const U256& b) { return divmod(a, b).quot; }
inline U256 operator%(const U256& a, const U256& b) { return divmod(a, b).rem; }

}  // namespace kvq::wideint
