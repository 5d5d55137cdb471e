#pragma once
// One Uniswap v3 position token held in a wallet.
#include <cstdint>
#include <string>

#include "kvq/revertible/record_change.hpp"
#include "kvq/revertible/revertible.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/wallet/big_int.hpp"

namespace kvq::wallet {

// Liquidity and owed amounts are never negative and of unbounded size.
struct LPTokenUniv3 {
  std::string token_id;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  BigInt liquidity;
  std::string pool_name;
  double fee_growth_inside_0_last_x128 = 0.0;
  double fee_growth_inside_1_last_x128 = 0.0;
  BigInt tokens_owed_0;
  BigInt tokens_owed_1;

  friend bool operator==(const LPTokenUniv3&, const LPTokenUniv3&) = default;
};

}  // namespace kvq::wallet

// Big integers only change as a whole: their records keep just the field-set variant.
template <>
struct kvq::revertible::Revertible<kvq::wallet::BigInt> {
  using Change = kvq::wallet::BigInt;
  static constexpr bool kHasChange = false;
  static void revert(kvq::wallet::BigInt& target, Change&& old) { target = std::move(old); }
};

template <>
struct kvq::serial::Description<kvq::wallet::LPTokenUniv3> {
  using T = kvq::wallet::LPTokenUniv3;
  static constexpr auto value = record<T>(
      "LPTokenUniv3", field("token_id", &T::token_id), field("tick_lower", &T::tick_lower),
      field("tick_upper", &T::tick_upper), field("liquidity", &T::liquidity), field("pool_name", &T::pool_name),
      field("fee_growth_inside_0_last_x128", &T::fee_growth_inside_0_last_x128),
      field("fee_growth_inside_1_last_x128", &T::fee_growth_inside_1_last_x128),
      field("tokens_owed_0", &T::tokens_owed_0), field("tokens_owed_1", &T::tokens_owed_1));
};

template <>
struct kvq::revertible::RecordFields<kvq::wallet::LPTokenUniv3>
    : kvq::serial::MembersOf<kvq::revertible::Fields, kvq::wallet::LPTokenUniv3>::type {};
