#pragma once
// The HTTP request of one GraphQL exchange, built fresh for every query call: a POST
// to the endpoint's URL with Content-Type "application/json", "X-API-Key" when a key
// is configured, and "X-CORRELATION-ID" when TESSARUL_CORRELATION_ID is set (read at
// every call, trimmed of white space). Building never fails: a header value the
// request cannot carry is kept as the reason sending it will fail.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data {

// The header that carries the endpoint's API key.
inline constexpr const char* kApiKeyHeader = "X-API-Key";

struct GraphQlHttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order set
  std::optional<std::string> refused;                        // why it cannot be sent
  HttpLimits limits;                                         // the endpoint's bounds
};

GraphQlHttpRequest graphql_request_builder(const EndpointDescriptor& endpoint);

// {"query":…,"variables":…}: compact, the query as a JSON string, `variables_json`
// (compact JSON of the query's variables record) as it is.
std::string graphql_request_body(std::string_view query, std::string_view variables_json);

// For debugging: method, URL without user-info, headers; the API key shows as ***.
std::string debug_text(const GraphQlHttpRequest& request);

// The URL with any user name and password removed, whatever characters the password
// holds unencoded ("/", "?", "#", "@" ...), also from a URL written without a scheme.
std::string url_without_userinfo(const std::string& url);

// True when sending the request hands over a secret: an API key or a login in the URL.
bool carries_credentials(const GraphQlHttpRequest& request);

}  // namespace kvq::market_data
