#pragma once
// The compiler's native 128-bit integers: liquidity is an unsigned 128-bit value and a
// liquidity change a signed one, and the wide types build their products on them.

namespace kvq::wideint {

using u128 = unsigned __int128;
using i128 = __int128;

}  // namespace kvq::wideint
