/*
 * Fetches the calls made to one pool and returns them as rows, by one of two routes chosen from
 * the connection descriptor. The GraphQL route sends a fixed query and turns the column-wise
 * answer into rows. The SQL route renders a StarRocks statement from a variable map, streams raw
 * calls and decodes each one's input bytes with the pool ABI. Both routes stop at the first
 * failure and hand back an error instead of partial rows.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"
#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// The line breaks and indentation between the parentheses are part of the string, so re-indenting
// it changes the query text. The selected fields are the six columns that gql_pool_calls_to_rows
// zips together.
const std::string_view kPoolCallsGraphQl = R"(
    query($contract: String!,
          $begin: String!,
          $end: String,
          $limit: Number,
          $offset: Number) {
        uniswapV3PoolCalls(contractAddress: $contract,
                           begin: $begin,
                           end: $end,
                           limit: $limit,
                           offset: $offset) {
            timestamp
            blockNumber
            traceIndex
            callName
            from
            data
        }
    })";

namespace {

using PoolCallsData = GraphQlData<"uniswapV3PoolCalls", GQlUniswapV3PoolCallsTimeseries>;

constexpr std::string_view kRawCallsTarget = "tessarul_io::uniswap_v3::uniswap_v3_pool_raw_calls";

TemplateValue pool_calls_text(std::string_view text) { return TemplateValue::of(serial::Value::text(text)); }
TemplateValue pool_calls_number(std::uint64_t n) { return TemplateValue::of(serial::Value::uint(n)); }

// A block bound is a number under `{side}_block_number`, an instant its text under
// `{side}_timestamp`.
void add_sql_bound(std::map<std::string, TemplateValue>& context, std::string_view side,
                   const BlockNumberOrTimestamp& bound) {
  // Only one of the two keys is added for a side, so the kind of bound can be told from which key
  // is present.
  if (const auto* block = std::get_if<std::uint64_t>(&bound))
    context.emplace(fmt::format("{}_block_number", side), pool_calls_number(*block));
  else
    context.emplace(fmt::format("{}_timestamp", side), pool_calls_text(time_query_text(std::get<sim::UtcTime>(bound))));
}

// Two digits per byte keep the leading zero of small bytes: bytes 10 and 60 give "0A3C", not
// "A3C".
std::string selector_text(const Selector& selector) { return fmt::format("{:02X}", fmt::join(selector, "")); }

// "Mint", "Burn", "Swap", "Collect".
std::string capitalised_call_name(UniswapV3PoolCallKind kind) {
  std::string name(to_string(kind));
  // Plain ASCII arithmetic, valid only while to_string gives a non-empty name starting with a
  // lower-case letter: 'm' becomes 'M'.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

std::expected<UniswapV3PoolCallsRowData, ErrorChain> decode_raw_call(const UniswapV3AbiDecoder& decoder,
                                                                     UniswapV3PoolRawCall raw) {
  // Decoding comes first because both the call name and the arguments are taken from its result; a
  // refused call ends the function before any row is built.
  auto call = decoder.decode_call(raw.call_data_inputs);
  if (!call) return std::unexpected(ErrorChain(std::move(call.error())));
  UniswapV3PoolCallsRowData row;
  row.timestamp = raw.call_block_time;
  row.block_number = KVQ_TRY((to_unsigned<std::uint64_t>(raw.call_block_number)));
  row.trace_index = KVQ_TRY((to_unsigned<std::uint32_t>(raw.call_tx_index)));
  row.call_name = capitalised_call_name(call->kind);
  row.from = raw.from;
  row.data = std::move(call->arguments);
  return row;
}

}  // namespace

ContractSeriesVariables pool_calls_variables(const PoolCallsArgs& args) {
  // An absent limit or offset is passed on as absent here, whereas pool_calls_sql_context fills in
  // a limit when only an offset is given.
  ContractSeriesVariables variables{args.contract.address.to_string(), bound_query_text(args.begin), std::nullopt,
                                    args.limit, args.offset};
  if (args.end) variables.end = bound_query_text(*args.end);
  return variables;
}

std::map<std::string, TemplateValue> pool_calls_sql_context(const PoolCallsArgs& args,
                                                            const std::vector<Selector>& selectors) {
  std::map<std::string, TemplateValue> context;
  // Drops the leading "0x" so that only the 40 digits reach the template.
  context.emplace("contract_address", pool_calls_text(args.contract.address.to_string().substr(2)));
  serial::Value selection = serial::Value::array();
  for (const Selector& s : selectors) selection.push(serial::Value::text(selector_text(s)));
  context.emplace("function_selection", TemplateValue::of(std::move(selection)));
  add_sql_bound(context, "begin", args.begin);
  if (args.end) add_sql_bound(context, "end", *args.end);
  // An offset is never passed without a limit. Offset 50 with no limit gives limit 4294967295, the
  // largest 32-bit value; limit 10 alone gives no offset key; with neither, both keys stay out of
  // the map.
  if (args.offset) {
    context.emplace("offset", pool_calls_number(*args.offset));
    context.emplace("limit", pool_calls_number(args.limit.value_or(std::numeric_limits<std::uint32_t>::max())));
  } else if (args.limit) {
    context.emplace("limit", pool_calls_number(*args.limit));
  }
  return context;
}

std::expected<PoolCalls, ErrorChain> gql_pool_calls_to_rows(GQlUniswapV3PoolCallsTimeseries twin) {
  auto& t = twin;
  // The loop below indexes all six columns with this one count, so their lengths must be proved
  // equal first. Six empty columns give an empty result.
  const std::size_t n = KVQ_TRY(equal_column_length("uniswapV3PoolCalls", {{"timestamp", t.timestamp.size()},
                                                                           {"blockNumber", t.block_number.size()},
                                                                           {"traceIndex", t.trace_index.size()},
                                                                           {"callName", t.call_name.size()},
                                                                           {"from", t.from.size()},
                                                                           {"data", t.data.size()}}));
  PoolCalls rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    UniswapV3PoolCallsRowData r;
    r.timestamp = t.timestamp[i].value;
    r.block_number = KVQ_TRY((to_unsigned<std::uint64_t>(t.block_number[i])));
    r.trace_index = t.trace_index[i];
    // Names and arguments are moved out of the by-value parameter, so each element may be read
    // only once.
    r.call_name = std::move(t.call_name[i]);
    auto from = parse_prefixed_address(t.from[i]);
    if (!from) return std::unexpected(ErrorChain(std::move(from.error())));
    r.from = *from;
    r.data = std::move(t.data[i].value);
    rows.push_back(std::move(r));
  }
  return rows;
}

// The outer optional tells the end of the stream, the inner expected tells a row from a failure.
// This method keeps no mark of a failure, so a caller has to stop at the first error itself, as
// decode_pool_raw_calls does.
std::optional<std::expected<UniswapV3PoolRawCall, ErrorChain>> PoolRawCallStream::next() {
  auto item = rows_.next();
  if (!item) return std::nullopt;
  if (!*item) return std::unexpected(std::move(item->error()));
  auto raw = map_pool_raw_call_row(**item);
  if (!raw) return std::unexpected(ErrorChain::of(raw.error()));
  return std::move(*raw);
}

std::expected<PoolRawCallStream, ErrorChain> uniswap_v3_pool_raw_calls(const DbConnections& connections,
                                                                       const PoolCallsArgs& args) {
  if (!connections.starrocks) return std::unexpected(ErrorChain("StarRocks driver is not available"));
  // The decoder is needed here only for its selectors, which go into the statement as the function
  // selection. Rows leave this function still undecoded.
  auto decoder = UniswapV3AbiDecoder::create();
  if (!decoder) return std::unexpected(ErrorChain(std::move(decoder.error())));
  const auto request = KVQ_TRY(prepare_starrocks_request(connections, kPoolCallsStarRocksSql,
                                                         pool_calls_sql_context(args, decoder->pool_call_selectors()),
                                                         kRawCallsTarget, "uniswap_v3_pool_raw_calls"));
  return PoolRawCallStream(KVQ_TRY(fetch_sql_row_stream(*request.connection, request.sql)));
}

std::expected<PoolCalls, ErrorChain> decode_pool_raw_calls(PoolRawCallStream& stream) {
  // Creates its own decoder, so it needs nothing but the stream from the step before. Rows
  // collected before a failure are discarded with it, and an empty stream gives an empty list.
  auto decoder = UniswapV3AbiDecoder::create();
  if (!decoder) return std::unexpected(ErrorChain(std::move(decoder.error())));
  PoolCalls rows;
  while (auto raw = stream.next()) {
    if (!*raw) return std::unexpected(std::move(raw->error()));
    rows.push_back(KVQ_TRY(decode_raw_call(*decoder, std::move(**raw))));
  }
  return rows;
}

std::expected<PoolCalls, ErrorChain> uniswap_v3_pool_calls_sql(const DbConnections& connections,
                                                               const PoolCallsArgs& args) {
  auto stream = KVQ_TRY(uniswap_v3_pool_raw_calls(connections, args));
  return decode_pool_raw_calls(stream);
}

std::expected<PoolCalls, ErrorChain> uniswap_v3_pool_calls_graphql(const EndpointDescriptor& endpoint,
                                                                   const PoolCallsArgs& args) {
  auto answer = KVQ_TRY(run_graphql_query<PoolCallsData>(endpoint, kPoolCallsGraphQl, pool_calls_variables(args)));
  return gql_pool_calls_to_rows(std::move(answer.data.value));
}

std::expected<PoolCalls, ErrorChain> uniswap_v3_pool_calls(const ConnectionDescriptor& descriptor,
                                                           const PoolCallsArgs& args) {
  // The std::get below relies on the descriptor having just these two alternatives; a third would
  // make it throw std::bad_variant_access.
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor))
    return uniswap_v3_pool_calls_graphql(*endpoint, args);
  // The connections stay alive in this scope until the SQL route has read its stream to the end or
  // to the first failure, since it returns collected rows and not the stream.
  const auto connections = KVQ_TRY(connect_databases(std::get<DirectConnectionDescriptor>(descriptor)));
  return uniswap_v3_pool_calls_sql(connections, args);
}

}  // namespace kvq::market_data
