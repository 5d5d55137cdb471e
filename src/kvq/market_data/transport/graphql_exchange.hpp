#pragma once
// One GraphQL exchange: post the query's text and variables to the endpoint and turn
// the answer into the query's `Data` record or one error value. Only status 200 is
// an answer; an `errors` list that is present, even empty, fails the query even when
// `data` came too; the texts quoted in failures are escaped excerpts of at most 100
// bytes, in which the credentials the request carried read "***". The query judges the record's
// values afterwards with those credentials, which come with it.
//
//   using Data = GraphQlData<"uniswapV3PoolInfo", std::optional<GQlUniswapV3PoolInfo>>;
//   auto answer = run_graphql_query<Data>(endpoint, kPoolInfoQuery, ContractVariables{"0x…"});
//   rows_from(answer->data.value, answer->credentials);
//
// Blocks the calling thread until the answer is complete, within the endpoint's
// time-outs; no retry.
#include <expected>
#include <new>
#include <string>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/rows/row_encoding.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/graphql_envelope_codec.hpp"
#include "kvq/market_data/transport/http_answer.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::market_data {

// Logs the query and its variables, builds the request and sends it.
std::expected<HttpAnswer, ErrorChain> send_graphql_query(const EndpointDescriptor& endpoint, std::string_view query,
                                                         std::string_view variables_json);

// The status check and the JSON parse of the body (objects sorted by key).
std::expected<serial::Value, ErrorChain> parse_graphql_answer(const HttpAnswer& answer);

// "Failed to deserialize response. Error: {}\nJSON: {}".
ErrorChain graphql_decoding_failure(const serial::Error& error, const serial::Value& parsed, const HttpAnswer& answer);

// "Query failed: missing data\nRaw response: {}".
ErrorChain graphql_missing_data(const serial::Value& parsed, const HttpAnswer& answer);

// "out of memory decoding the answer of {n} bytes from {url}".
ErrorChain graphql_out_of_memory(const HttpAnswer& answer);

template <class Data>
std::expected<Data, ErrorChain> parse_graphql_response(const HttpAnswer& answer) {
  try {
    auto parsed = parse_graphql_answer(answer);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    auto decoded = decode_twin<Response<Data>>(*parsed, answer.sent_credentials);
    if (!decoded) return std::unexpected(graphql_decoding_failure(decoded.error(), *parsed, answer));
    Response<Data>& response = *decoded;
    if (response.errors)
      return std::unexpected(
          graphql_errors_to_error(ErrorChain("GraphQL errors returned"), *response.errors, answer.sent_credentials));
    if (!response.data) return std::unexpected(graphql_missing_data(*parsed, answer));
    return std::move(*response.data);
  } catch (const std::bad_alloc&) {
    return std::unexpected(graphql_out_of_memory(answer));
  }
}

// A query's `Data` record and the credentials its request carried, with which the
// query quotes the values it refuses.
template <class Data>
struct GraphQlAnswer {
  Data data;
  serial::Secrets credentials;
};

// "variable `{}` is not valid UTF-8" for the first member of the variables object
// holding a text that is not UTF-8 (it would make the body invalid JSON).
std::optional<std::string> invalid_utf8_variable(const serial::Value& variables);

template <class Data, class Variables>
std::expected<GraphQlAnswer<Data>, ErrorChain> run_graphql_query(const EndpointDescriptor& endpoint,
                                                                 std::string_view query, const Variables& variables) {
  const serial::Value value = serial::write_value(variables);
  if (auto bad = invalid_utf8_variable(value))
    return std::unexpected(ErrorChain(*bad).context("Failed to send request"));
  auto variables_json = serial::write_json(value);
  if (!variables_json)
    return std::unexpected(ErrorChain(variables_json.error().text()).context("Failed to send request"));
  auto answer = send_graphql_query(endpoint, query, *variables_json);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto data = parse_graphql_response<Data>(*answer);
  if (!data) return std::unexpected(std::move(data.error()));
  return GraphQlAnswer<Data>{std::move(*data), std::move(answer->sent_credentials)};
}

}  // namespace kvq::market_data
