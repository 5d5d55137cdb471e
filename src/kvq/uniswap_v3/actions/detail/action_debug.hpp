/*
 * Gives each value type held by pool actions a debug_of overload, so generic code can render a
 * member without knowing its type. Optionals wrap the text of their content.
 */
#pragma once
// Debug renderings of the values pool actions hold.
#include <optional>
#include <string>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/sim/amount.hpp"
#include "kvq/sim/config_eth_addr.hpp"
#include "kvq/sim/sim_uint.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

inline std::string debug_of(const sim::ConfigEthAddr& x) { return x.addr.to_string(); }
// Quoted, so a label reading None shows as Some("None") and differs from an absent one.
inline std::string debug_of(const core::ArcStr& x) { return core::debug_quote(x.as_str()); }
inline std::string debug_of(const sim::Amount& x) { return x.value.debug_string(); }
inline std::string debug_of(const sim::AmountRatio& x) { return x.value.debug_string(); }
inline std::string debug_of(const sim::SimUint128& x) { return wideint::to_string(wideint::U256::from_u128(x.value)); }
inline std::string debug_of(const sim::SimUint160& x) { return wideint::to_string(x.value); }

// Overloads for types of other namespaces must be declared above this template, or its inner call
// will not find them.
template <class T>
std::string debug_of(const std::optional<T>& x) {
  return x ? "Some(" + debug_of(*x) + ")" : std::string("None");
}

}  // namespace kvq::uniswap_v3::detail
