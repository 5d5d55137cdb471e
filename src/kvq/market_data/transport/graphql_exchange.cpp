#include "kvq/market_data/transport/graphql_exchange.hpp"

#include <fmt/format.h>

#include "kvq/log/log.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

constexpr const char* kTarget = "rezazevuza::graphql_api";

// An excerpt of a text of the answer, the request's credentials masked.
std::string excerpt(std::string_view text, const HttpAnswer& answer) {
  return serial::truncate_for_message(text, answer.sent_credentials);
}

// Each header's name and value quoted as a value of the answer: a server decides
// their length and what they hold.
std::string headers_text(const HttpAnswer& answer) {
  std::string text = "{";
  for (std::size_t i = 0; i < answer.headers.size(); ++i) {
    if (i != 0) text += ", ";
    text += serial::quoted_for_message(answer.headers[i].first, answer.sent_credentials) + ": " +
            serial::quoted_for_message(answer.headers[i].second, answer.sent_credentials);
  }
  return text + "}";
}

// An excerpt of the parsed answer written back; it came from UTF-8 text, so writing
// cannot fail.
std::string written_excerpt(const serial::Value& v, serial::JsonStyle style, const HttpAnswer& answer) {
  auto text = serial::write_json(v, style);
  return serial::written_for_message(text ? *text : text.error().text(), answer.sent_credentials);
}

bool utf8_throughout(const serial::Value& v) {
  if (v.is_text()) return !serial::utf8_error(v.as_text());
  for (const serial::Value& item : v.items())
    if (!utf8_throughout(item)) return false;
  return true;
}

}  // namespace

std::optional<std::string> invalid_utf8_variable(const serial::Value& variables) {
  for (std::size_t i = 0; i < variables.member_count(); ++i) {
    if (!utf8_throughout(variables.member(i)))
      return fmt::format("variable `{}` is not valid UTF-8", variables.key(i).as_text());
  }
  return std::nullopt;
}

std::expected<HttpAnswer, ErrorChain> send_graphql_query(const EndpointDescriptor& endpoint, std::string_view query,
                                                         std::string_view variables_json) {
  KVQ_DEBUG(kTarget, "GraphQL query: {}", query);
  KVQ_DEBUG(kTarget, "GraphQL variables: {}", variables_json);
  const GraphQlHttpRequest request = graphql_request_builder(endpoint);
  return send_http_request(request, graphql_request_body(query, variables_json));
}

std::expected<serial::Value, ErrorChain> parse_graphql_answer(const HttpAnswer& answer) {
  if (answer.status != 200)
    return std::unexpected(ErrorChain(fmt::format("Request failed with status: {}\nURL: {}\nHeaders: {}\nBody: {}",
                                                  status_text(answer.status), answer.url, headers_text(answer),
                                                  excerpt(answer.body, answer))));
  serial::JsonReadOptions options;
  options.sort_objects = true;
  auto parsed = serial::read_json(answer.body, options);
  if (!parsed)
    return std::unexpected(ErrorChain(fmt::format("Failed to parse response as JSON. Error: {}\nBody: {}",
                                                  parsed.error().text(), excerpt(answer.body, answer))));
  return std::move(*parsed);
}

ErrorChain graphql_decoding_failure(const serial::Error& error, const serial::Value& parsed, const HttpAnswer& answer) {
  // The decoder quoted the answer's values escaped, with the credentials masked;
  // whatever else of the answer its text names (a key, a variant) is masked here. The
  // answer written back as JSON has its texts escaped by JSON's own rules.
  return ErrorChain(fmt::format("Failed to deserialize response. Error: {}\nJSON: {}",
                                serial::written_for_message(error.text(), answer.sent_credentials, std::string::npos),
                                written_excerpt(parsed, serial::JsonStyle::Compact, answer)));
}

ErrorChain graphql_out_of_memory(const HttpAnswer& answer) {
  return ErrorChain(
      fmt::format("out of memory decoding the answer of {} bytes from {}", answer.body.size(), answer.url));
}

ErrorChain graphql_missing_data(const serial::Value& parsed, const HttpAnswer& answer) {
  return ErrorChain(fmt::format("Query failed: missing data\nRaw response: {}",
                                written_excerpt(parsed, serial::JsonStyle::Pretty, answer)));
}

}  // namespace kvq::market_data
