// Arbitrary bytes as the body of a GraphQL answer: decoding ends in the query's data
// or one error value, never a crash; data decoded once writes back to an answer that
// decodes to the same data; pool-call columns become rows or one error; the excerpts
// quoted in failures stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_query.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_twin.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "kvq/serial/utf8.hpp"

namespace {

namespace md = kvq::market_data;

// Only the status and the body vary between checks; the URL, the JSON content type and the empty
// secrets stay fixed, so a decoding result depends on the fuzzed text alone.
md::HttpAnswer answer(long status, std::string body) {
  return md::HttpAnswer{
      status, "https://h/q", {{"content-type", "application/json"}}, std::move(body), kvq::serial::Secrets::none()};
}

// Returns the decoded data, or nullopt when decoding gave a proper error, so a caller can go on to
// convert what was read. A broken rule aborts instead of returning.
template <class Data>
std::optional<Data> check(const std::string& body) {
  auto data = md::parse_graphql_response<Data>(answer(200, body));
  if (!data) {
    // Each message of the error chain must have text, not just the outermost one.
    for (const auto& m : data.error().messages())
      if (m.empty()) std::abort();
    return std::nullopt;
  }
  auto json = kvq::serial::to_json(*data);
  if (!json) std::abort();
  // The written JSON is only what belongs under "data", so the envelope is put back around it
  // before the same parser can read it again.
  auto again = md::parse_graphql_response<Data>(answer(200, "{\"data\":" + *json + "}"));
  // The comparison is between written texts, so the Data types need no equality operator.
  if (!again || *kvq::serial::to_json(*again) != *json) std::abort();
  return std::move(*data);
}

// A twin's conversion into rows ends in rows or an error that has a text.
template <class Data, class Convert>
void convert(const std::string& body, Convert into_rows) {
  // Going through check first gives each converted type the round-trip test as well, so the entry
  // point need not list it separately.
  auto data = check<Data>(body);
  if (!data) return;
  auto rows = into_rows(std::move(*data));
  if (!rows && rows.error().messages().front().empty()) std::abort();
}

// Pool-call columns become rows, one per element, or one error text.
void check_pool_call_rows(const std::string& body) {
  // Parsed directly rather than through check, because the entry point has already run the round
  // trip for this type on the same body.
  auto data = md::parse_graphql_response<md::GraphQlData<"uniswapV3PoolCalls", md::GQlUniswapV3PoolCallsTimeseries>>(
      answer(200, body));
  if (!data) return;
  // The length has to be taken before the columns are moved into the conversion.
  const std::size_t n = data->value.timestamp.size();
  auto rows = md::gql_pool_calls_to_rows(std::move(data->value));
  // One condition covers both outcomes: rows abort on a count other than n, an error aborts on an
  // empty text.
  if (rows ? rows->size() != n : rows.error().to_string().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // Every check below sees this converted text and not the raw bytes, so the excerpt's size is
  // also measured against it.
  const std::string body = kvq::serial::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes), size));
  check<md::GraphQlData<"uniswapV3PoolSlot0Data", std::optional<md::GQlUniswapV3PoolSlot0Data>>>(body);
  check<md::GraphQlData<"uniswapV3PoolInfo", std::optional<md::GQlUniswapV3PoolInfo>>>(body);
  check<md::GraphQlData<"uniswapV3PoolCalls", md::GQlUniswapV3PoolCallsTimeseries>>(body);
  check<md::GraphQlData<"uniswapV3PoolLiquidityPositions", md::GQlUniswapV3PoolLiquidityPositions>>(body);
  check<md::UniswapV3PoolExchangeRateData>(body);
  // Columns become rows or one error, whatever their lengths and values.
  if (auto rates = md::parse_graphql_response<md::UniswapV3PoolExchangeRateData>(answer(200, body))) {
    const std::size_t n = rates->value.timestamp.size();
    auto rows = md::exchange_rate_rows(std::move(rates->value));
    // Only the row count is tested here; an error from the conversion is accepted as it is.
    if (rows && rows->size() != n) std::abort();
  }

  convert<md::GraphQlData<"compoundV2Globals", md::GQlCompoundV2GlobalsTimeseries>>(
      body, [](auto d) { return md::globals_rows_from_graphql(std::move(d.value), kvq::serial::Secrets::none()); });
  convert<md::GraphQlData<"compoundV2MarketList", md::GQlCompoundV2MarketList>>(
      body, [](auto d) { return md::market_list_rows_from_graphql(std::move(d.value)); });
  convert<md::GraphQlData<"compoundV2MarketCalls", md::GQlCompoundV2MarketCallsTimeseries>>(
      body, [](auto d) { return md::market_call_rows_from_graphql(std::move(d.value)); });
  // A single optional record has no row list, so the lambda returns a plain int that convert
  // ignores, 0 for null data and 1 for a converted row. The explicit return type lets the int and
  // the unexpected branches share one expected.
  convert<md::GraphQlData<"compoundV2MarketBorrowIndex", std::optional<md::GQlCompoundV2MarketBorrowIndex>>>(
      body, [](auto d) -> std::expected<int, kvq::ErrorChain> {
        if (!d.value) return 0;
        auto row = md::borrow_index_from_graphql(std::move(*d.value));
        // Passing the error on lets convert test its first message.
        if (!row) return std::unexpected(std::move(row.error()));
        return 1;
      });
  convert<md::GraphQlData<"compoundV2MarketSnapshot", std::optional<md::GQlCompoundV2MarketSnapshot>>>(
      body, [](auto d) -> std::expected<int, kvq::ErrorChain> {
        if (!d.value) return 0;
        // A null snapshot has already returned, so the dereference always has a value.
        auto row = md::market_snapshot_from_graphql(std::move(*d.value), kvq::serial::Secrets::none());
        if (!row) return std::unexpected(std::move(row.error()));
        return 1;
      });
  check_pool_call_rows(body);

  // An excerpt keeps at most 100 bytes of text plus one escape's overshoot and the note.
  const std::string excerpt = kvq::serial::truncate_for_message(body, kvq::serial::Secrets::none());
  // The note is measured without its number, and 20 more bytes allow for the longest 64-bit
  // decimal, 18446744073709551615. With a limit of 100 and a note of 32 bytes in UTF-8, the bound
  // is 100 + 5 + 32 + 20 = 157.
  if (excerpt.size() >
      kvq::serial::kMessageExcerptLimit + 5 + std::string_view("\u2026 (truncated; was  bytes long)").size() + 20)
    std::abort();
  // A 500 status must fail whatever the body holds, even a well-formed {"data":{"x":1}}. The first
  // message is matched by prefix, so text may follow the status.
  auto failed = md::parse_graphql_response<md::GraphQlData<"x", int>>(answer(500, body));
  if (failed || !failed.error().messages().front().starts_with("Request failed with status: 500 Internal Server Error"))
    std::abort();
  return 0;
}
