/*
 * Answers what tick and square-root price a pool had, now or at a given block or time. With an
 * endpoint, a GraphQL query returns a twin that `slot0_from_twin` converts. With direct
 * connections, a SQL query returns raw event logs, and `decode_slot0_from_log` decodes the first
 * with the pool ABI. Both routes end in the same record, or in an empty answer when nothing is
 * found.
 */
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_query.hpp"

#include <fmt/format.h>

#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"
#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/sql_request.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::market_data {

// `$at` is nullable, unlike `$contract`, because the bound may be left out. The selected names
// must match the keys described for GQlUniswapV3PoolSlot0Data.
const std::string_view kSlot0GraphQl = R"(
    query($contract: String!,
          $at: String) {
        uniswapV3PoolSlot0Data(contractAddress: $contract,
                               at: $at) {
            timestamp
            blockNumber
            tick
            sqrtPriceRatioX96
        }
    })";

namespace {

using Slot0Data = GraphQlData<"uniswapV3PoolSlot0Data", std::optional<GQlUniswapV3PoolSlot0Data>>;

constexpr std::string_view kSlot0Target = "tessarul_io::uniswap_v3::uniswap_v3_pool_slot0_data";

// With column "tick" and cause "Failed to decode tick: missing tick field", the text is "error
// occurred while decoding column tick: Failed to decode tick: missing tick field".
ErrorChain slot0_column_failure(std::string_view column, std::string_view cause) {
  return ErrorChain(fmt::format("error occurred while decoding column {}: {}", column, cause));
}

ErrorChain slot0_decode_failure(std::string_view cause) {
  return ErrorChain(fmt::format("error occurred while decoding: {}", cause));
}

// 32 bytes from 64 hexadecimal digits, "0x" first or not.
std::optional<AbiWord> topic_word(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  // Measured after the prefix is gone, so a text of 66 characters with "0x" and one of 64 without
  // both pass.
  if (text.size() != 64) return std::nullopt;
  AbiWord word{};
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = static_cast<char>(text[i] | 0x20);
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    // Two digits fill one byte, the high one first: for "a9" the byte goes from 0 to 10, then to
    // 10 * 16 + 9 = 169. This relies on `word` starting as zeros.
    word[i / 2] = static_cast<std::uint8_t>(word[i / 2] << 4 | d);
  }
  return word;
}

// One bad item refuses the whole list, since a dropped topic would shift those after it. An empty
// array gives an empty list, which is left to the event decoder to judge.
std::expected<std::vector<AbiWord>, ErrorChain> slot0_topics_of(std::string_view json) {
  auto list = serial::read_json(json);
  if (!list) return std::unexpected(slot0_column_failure("topics", list.error().text()));
  if (!list->is_array())
    return std::unexpected(slot0_column_failure("topics", "expected a JSON array of 32-byte values"));
  std::vector<AbiWord> topics;
  for (const serial::Value& item : list->items()) {
    auto word = item.is_text() ? topic_word(item.as_text()) : std::nullopt;
    if (!word) return std::unexpected(slot0_column_failure("topics", "expected a JSON array of 32-byte values"));
    topics.push_back(*word);
  }
  return topics;
}

// The member as a text, or nothing.
std::optional<std::string_view> slot0_text_member(const serial::Value& object, std::string_view key) {
  const serial::Value* v = object.find(key);
  if (v == nullptr || !v->is_text()) return std::nullopt;
  return v->as_text();
}

// A plain function that KVQ_TRY_MAP can be handed, turning a column error into the error type of
// `decode_slot0_from_log`.
ErrorChain slot0_column_error(const ColumnError& e) { return ErrorChain::of(e); }

}  // namespace

ContractAtVariables slot0_variables(const Asset& contract, const std::optional<BlockNumberOrTimestamp>& at) {
  ContractAtVariables variables{contract.address.to_string(), std::nullopt};
  // The bound always travels as text here, even a block number, because `$at` is declared a
  // String.
  if (at) variables.at = bound_query_text(*at);
  return variables;
}

std::expected<UniswapV3PoolSlot0Data, ErrorChain> slot0_from_twin(const GQlUniswapV3PoolSlot0Data& twin) {
  // The service sends a signed number and the record holds an unsigned one, hence the checked
  // conversion.
  const std::uint64_t block = KVQ_TRY(to_unsigned<std::uint64_t>(twin.block_number));
  auto sqrt_price = BigUint::parse_decimal(twin.sqrt_price_ratio_x96);
  if (!sqrt_price) return std::unexpected(ErrorChain(std::move(sqrt_price.error())));
  return UniswapV3PoolSlot0Data{twin.timestamp.value, block, twin.tick, std::move(*sqrt_price)};
}

// The order of steps decides which error a bad row reports. The topics are parsed before the data
// column is read, so malformed topics win over a NULL in the data. The block number is read early,
// but its sign is checked last, after tick and price, whereas `slot0_from_twin` checks it first.
std::expected<UniswapV3PoolSlot0Data, ErrorChain> decode_slot0_from_log(const DbRow& row) {
  auto decoder = UniswapV3AbiDecoder::create();
  if (!decoder) return std::unexpected(slot0_decode_failure(decoder.error()));
  const auto time = KVQ_TRY_MAP(db_row_get<kinds::UtcDateTime>(row, 0), slot0_column_error);
  const auto block = KVQ_TRY_MAP(db_row_get<kinds::I64>(row, 1), slot0_column_error);
  // Topics and data are borrowed views, so `row` must outlive the decoding. The returned record
  // keeps neither of them.
  const auto topics_text = KVQ_TRY_MAP(db_row_get<kinds::BorrowedText>(row, 2), slot0_column_error);
  const auto topics = KVQ_TRY(slot0_topics_of(topics_text));
  const auto data = KVQ_TRY_MAP(db_row_get<kinds::BorrowedBytes>(row, 3), slot0_column_error);
  auto event = decoder->decode_event(topics, data, true);
  if (!event) return std::unexpected(slot0_decode_failure(event.error()));
  // The parameter texts are views as well, so `event` has to stay alive until both have been
  // parsed.
  const auto tick_text = slot0_text_member(event->parameters, "tick");
  // A missing parameter is given the same error type as an unparsable one, so the single check
  // below covers both.
  auto tick = tick_text ? parse_i32_decimal(*tick_text) : std::unexpected(std::string("missing tick field"));
  if (!tick) return std::unexpected(slot0_column_failure("tick", "Failed to decode tick: " + tick.error()));
  // The event's parameter is named `sqrtPriceX96`, while the GraphQL field is `sqrtPriceRatioX96`;
  // the two are not interchangeable.
  const auto price_text = slot0_text_member(event->parameters, "sqrtPriceX96");
  auto price =
      price_text ? BigUint::parse_decimal(*price_text) : std::unexpected(std::string("missing sqrtPriceX96 field"));
  if (!price)
    return std::unexpected(slot0_column_failure("sqrtPriceX96", "Failed to decode sqrtPriceX96: " + price.error()));
  const std::uint64_t block_number = KVQ_TRY(to_unsigned<std::uint64_t>(block));
  return UniswapV3PoolSlot0Data{time, block_number, *tick, std::move(*price)};
}

std::expected<Slot0Answer, ErrorChain> uniswap_v3_pool_slot0_data(const ConnectionDescriptor& descriptor,
                                                                  const Asset& contract,
                                                                  const std::optional<BlockNumberOrTimestamp>& at) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor)) {
    auto answer = KVQ_TRY(run_graphql_query<Slot0Data>(*endpoint, kSlot0GraphQl, slot0_variables(contract, at)));
    // A null root field is an empty answer, in the same way as an SQL result without rows below.
    if (!answer.data.value) return Slot0Answer{};
    return slot0_from_twin(*answer.data.value);
  }
  const auto connections = KVQ_TRY(connect_databases(std::get<DirectConnectionDescriptor>(descriptor)));
  std::map<std::string, TemplateValue> context;
  context.emplace("contract_address", TemplateValue::of(serial::Value::text(contract.address.to_string().substr(2))));
  // The template context gets at most one bound: `block_number` as a number or `date` as text.
  // Block 17000000 adds `block_number` alone, and without a bound neither key is present.
  if (at) {
    if (const auto* block = std::get_if<std::uint64_t>(&*at))
      context.emplace("block_number", TemplateValue::of(serial::Value::uint(*block)));
    else
      context.emplace("date", TemplateValue::of(serial::Value::text(bound_query_text(*at))));
  }
  const auto request = KVQ_TRY(prepare_sql_request(connections, kSlot0StarRocksSql, std::move(context), kSlot0Target,
                                                   "uniswap_v3_pool_slot0_data"));
  const auto rows = KVQ_TRY(fetch_sql_rows(*request.connection, request.sql));
  if (rows.empty()) return Slot0Answer{};
  // Only the first row is decoded, so which event is reported depends on the order the SQL gives.
  return decode_slot0_from_log(rows.front());
}

}  // namespace kvq::market_data
