/*
 * Turns a stored pool call into a queued request that replays it. queued_request parses the row,
 * picks the acting address, and wraps the raw action made by into_raw_action in a transaction
 * request for the target pool. A row that cannot be parsed gives an error and no request.
 */
#include "kvq/engine/replay/replayed_call.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "kvq/sim/address_book.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::engine {
namespace {

using market_data::UniswapV3PoolCall;

// The data holds burns without an owner: they act for this name, which no agent can
// take ("-" is not allowed in agent names).
constexpr std::string_view kUnknownActor = "--unknown--";

uniswap_v3::PrefixTick ticks(wideint::I24 lower, wideint::I24 upper) { return {{lower}, {upper}}; }

// The limit's low 160 bits, as the pool's own argument type would hold them.
sim::SimUint160 low_160_bits(const wideint::U256& limit) {
  // The mask clears the bits above 160 before the conversion, so try_from has a value to
  // dereference: a limit of 2^160 + 5 becomes 5 instead of failing.
  return {*wideint::U160::try_from(limit & wideint::U160::max().value())};
}

}  // namespace

core::EthAddr acting_address(const UniswapV3PoolCall& call) {
  // One generic visitor serves all kinds of call, so each kind needs a `recipient` member, and all
  // of them must have the same optional type.
  const auto recipient = std::visit([](const auto& c) { return c.recipient; }, call.call);
  return recipient ? *recipient : sim::address_from_name(kUnknownActor);
}

uniswap_v3::RawUniswapV3Action into_raw_action(const UniswapV3PoolCall& call) {
  const std::optional<sim::ConfigEthAddr> from = sim::ConfigEthAddr{acting_address(call)};
  return std::visit(
      [&](const auto& c) -> uniswap_v3::RawUniswapV3Action {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, UniswapV3PoolCall::Mint>) {
          return {uniswap_v3::RawMint{from, ticks(c.tick_lower, c.tick_upper), {c.amount}, std::nullopt}};
        } else if constexpr (std::is_same_v<T, UniswapV3PoolCall::Burn>) {
          return {uniswap_v3::RawBurn{from, ticks(c.tick_lower, c.tick_upper), {c.amount}}};
        } else if constexpr (std::is_same_v<T, UniswapV3PoolCall::Swap>) {
          return {
              uniswap_v3::RawSwap{from, c.zero_for_one, {c.amount_specified}, low_160_bits(c.sqrt_price_limit_x96)}};
        } else {
          // The last branch tests no type: any kind of call not named above is built as a collect,
          // and compiles only if it has these members.
          return {uniswap_v3::RawCollect{
              from, ticks(c.tick_lower, c.tick_upper), {{c.amount0_requested}, {c.amount1_requested}}}};
        }
      },
      call.call);
}

std::expected<QueuedRequest, sim::SimulatorError> queued_request(const ReplayTarget& target,
                                                                 const market_data::UniswapV3PoolCallsRowData& row) {
  auto call = UniswapV3PoolCall::from_name_and_data(row.call_name, row.data);
  if (!call) return std::unexpected(sim::SimulatorError::json(std::move(call.error())));
  // into_raw_action derives its `from` through the same function, so the request's sender and the
  // account inside the action are the same.
  const core::EthAddr sender = acting_address(*call);
  return QueuedRequest{row.block_number, row.trace_index,
                       sim::TxRequest(target.protocol, target.source, sender, 0.0,
                                      std::make_unique<uniswap_v3::RawActionPayload>(into_raw_action(*call)))};
}

}  // namespace kvq::engine
