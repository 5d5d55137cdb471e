/*
 * Builds the argument text under which each market-data query is cached and logged. Each function
 * feeds its parameters to an ArgumentText chain, label by label, and finish yields either the text
 * or an error. The labels and their order are part of that text, so changing either makes the same
 * query look like a different call from the one recorded before.
 */
#include "kvq/market_data/cache/cached_queries.hpp"

namespace kvq::market_data::cached {

Args token_info(Blockchain blockchain, const TokenDescriptor& descriptor) {
  return ArgumentText().blockchain("blockchain", blockchain).token("descriptor", descriptor).finish();
}

Args all_token_info(Blockchain blockchain) { return ArgumentText().blockchain("blockchain", blockchain).finish(); }

Args blocks_from_interval(Blockchain blockchain, const Bound& begin, const Bound& end, Count limit, Count offset) {
  return ArgumentText()
      .blockchain("blockchain", blockchain)
      .bound("begin", begin)
      .bound("end", end)
      .count("limit", limit)
      .count("offset", offset)
      .finish();
}

Args uniswap_v3_pool_info(const Asset& contract) { return ArgumentText().asset("contract", contract).finish(); }

Args uniswap_v3_token_pair_pools(const TokenDescriptor& token0, const std::optional<TokenDescriptor>& token1) {
  // token1 is passed on even when it is absent, so the one-token and two-token forms share this
  // chain.
  return ArgumentText().token("token0", token0).token("token1", token1).finish();
}

Args uniswap_v3_pool_slot0_data(const Asset& contract, const Bound& at) {
  return ArgumentText().asset("contract", contract).bound("at", at).finish();
}

Args uniswap_v3_pool_exchange_rate(const Asset& contract, const BlockNumberOrTimestamp& begin, const Bound& end,
                                   Count limit, Count offset) {
  return ArgumentText()
      .asset("contract", contract)
      .bound("begin", begin)
      .bound("end", end)
      .count("limit", limit)
      .count("offset", offset)
      .finish();
}

Args uniswap_v3_pool_calls(const Asset& contract, const BlockNumberOrTimestamp& begin, const Bound& end, Count limit,
                           Count offset) {
  // Both queries describe their arguments identically, and only the call name tells their entries
  // apart. A change to the exchange rate text therefore changes this one as well.
  return uniswap_v3_pool_exchange_rate(contract, begin, end, limit, offset);
}

Args uniswap_v3_pool_liquidity_positions(const Asset& contract, const BlockNumberOrTimestamp& at) {
  return ArgumentText().asset("contract", contract).bound("at", at).finish();
}

Args compound_v2_globals(const Bound& begin, const Bound& end) {
  return ArgumentText().bound("begin", begin).bound("end", end).finish();
}

// There are no arguments to describe, but going through finish gives callers the same result type
// as the other queries.
Args compound_v2_market_list() { return ArgumentText().finish(); }

Args compound_v2_market_borrow_index(const Asset& market, std::string_view event_type, const Bound& at) {
  return ArgumentText().asset("market", market).text("event_type", event_type).bound("at", at).finish();
}

Args compound_v2_market_calls(std::span<const Asset> markets, const BlockNumberOrTimestamp& begin, const Bound& end,
                              Count limit, Count offset) {
  // The result owns its string, so the span of markets needs to stay valid only until this
  // returns.
  return ArgumentText()
      .assets("markets", markets)
      .bound("begin", begin)
      .bound("end", end)
      .count("limit", limit)
      .count("offset", offset)
      .finish();
}

Args compound_v2_market_snapshot(const Asset& market, bool exclusive_upper_bound, const Bound& at) {
  return ArgumentText()
      .asset("market", market)
      .flag("exclusive_upper_bound", exclusive_upper_bound)
      .bound("at", at)
      .finish();
}

}  // namespace kvq::market_data::cached
