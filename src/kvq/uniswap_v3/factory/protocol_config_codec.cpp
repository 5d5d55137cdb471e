// Reading the pool factory's configuration entries: described records, and the
// pool lists of the three pool bodies.
#include <array>
#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/uniswap_v3/factory/protocol_config.hpp"

namespace kvq::serial {

using namespace uniswap_v3;

// An amount of whole tokens, as a document writes it.
constexpr std::string_view kAmountForm = "an amount of whole tokens, a number such as 20 or 0.5";

template <>
struct Description<UniswapV3InitialBalance> {
  using T = UniswapV3InitialBalance;
  // The unit is read through its own codec below, which takes a name or a position.
  static constexpr auto value =
      record<T>("UniswapV3InitialBalance", field("amount", &T::amount).expecting(kAmountForm), field("unit", &T::unit));
};
template <>
struct Description<UniswapV3CustomState> {
  using T = UniswapV3CustomState;
  // The form text is the one check_fee_tier uses, so both places describe a tier alike. The range
  // is not part of this description; check_fee_tier tests it when the pool is built. The tier here
  // is a fraction, 0.003, unlike the percentage 0.3 in HistoricalPoolData.
  static constexpr auto value = record<T>(
      "UniswapV3CustomState", field("symbol_token0", &T::symbol_token0), field("symbol_token1", &T::symbol_token1),
      field("fee_tier", &T::fee_tier).expecting(kFeeTierForm), field("initial_balance", &T::initial_balance));
};
template <>
struct Description<UniswapV3HistoricalState> {
  using T = UniswapV3HistoricalState;
  static constexpr auto value = record<T>(
      "UniswapV3HistoricalState", field("address", &T::address).expecting("the pool's address", TextShape::Address));
};
template <>
struct Description<Uniswapv3InitialState> {
  using T = Uniswapv3InitialState;
  // Both members are optional, so a misspelt key would otherwise read as an absent list and its
  // pools would silently not be built; refusing unknown keys prevents that.
  static constexpr auto value =
      record<T>("Uniswapv3InitialState", field("custom_state", &T::custom_state, Presence::Optional),
                field("historical_state", &T::historical_state, Presence::Optional))
          .deny_unknown_fields();
};
template <>
struct Description<UniswapV3Protocol> {
  using T = UniswapV3Protocol;
  // The initial state is not marked optional, but it may be empty, in which case
  // build_simulation_pools returns no pools.
  static constexpr auto value =
      record<T>("UniswapV3Protocol", field("initial_state", &T::initial_state),
                field("random_generation_params", &T::random_generation_params, Presence::Optional))
          .deny_unknown_fields();
};

namespace {
// The order must match BalanceUnit, because reading casts a position in this array to the enum and
// writing indexes the array by the enum's value.
constexpr std::array<std::string_view, 2> kUnits = {"token0", "token1"};
}  // namespace

// An identifier, not an enumeration: the unit is named by a scalar alone.
std::expected<BalanceUnit, Error> Codec<BalanceUnit>::read(Reader& r) {
  const Value* v = KVQ_TRY(r.scalar());
  // The cast relies on the position being 0 or 1; anything else has already returned an error.
  return static_cast<BalanceUnit>(KVQ_TRY(read_variant_identifier(*v, r.cx(), kUnits)));
}

Value Codec<BalanceUnit>::write(BalanceUnit x, const WriteContext&) {
  // The name is written whichever way the unit was given: a document's 1 reads as Token1 and is
  // written as "token1".
  return Value::text(std::string(kUnits[static_cast<std::size_t>(x)]));
}

}  // namespace kvq::serial

// These lines stay below the descriptions, since a template specialisation must be declared before
// a use instantiates it. Pool and Pools are separate types for each body, so each of the three
// bodies has its own pair.
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::UniswapV3InitialBalance)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::UniswapV3CustomState)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::UniswapV3HistoricalState)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Uniswapv3InitialState)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::UniswapV3Protocol)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Pool<kvq::uniswap_v3::UniswapV3CustomState>)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Pools<kvq::uniswap_v3::UniswapV3CustomState>)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Pool<kvq::uniswap_v3::UniswapV3HistoricalState>)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Pools<kvq::uniswap_v3::UniswapV3HistoricalState>)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Pool<kvq::uniswap_v3::TransactionGeneration>)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Pools<kvq::uniswap_v3::TransactionGeneration>)
