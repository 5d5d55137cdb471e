#include "kvq/market_data/transport/graphql_request.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "kvq/base/debug_quote.hpp"
#include "kvq/log/log.hpp"
#include "kvq/market_data/basics/unicode_trim.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

// Bytes that no header value may hold: controls other than tab (a line feed would
// start a header of its own).
bool header_safe(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

void set_header(GraphQlHttpRequest& request, std::string name, std::string value) {
  if (!request.refused && !header_safe(value)) request.refused = fmt::format("invalid value of the header {}", name);
  request.headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace

GraphQlHttpRequest graphql_request_builder(const EndpointDescriptor& endpoint) {
  GraphQlHttpRequest request;
  request.url = endpoint.url;
  request.limits = endpoint.limits;
  set_header(request, "Content-Type", "application/json");
  if (endpoint.api_key) {
    // The key itself is never written to the log.
    KVQ_DEBUG("tessarul_io::graphql_api", "API key set");
    set_header(request, kApiKeyHeader, *endpoint.api_key);
  }
  if (const char* id = std::getenv("TESSARUL_CORRELATION_ID"); id != nullptr) {
    const std::string_view raw(id);
    if (!serial::utf8_error(raw)) set_header(request, "X-CORRELATION-ID", std::string(trim_unicode_space(raw)));
  }
  return request;
}

std::string graphql_request_body(std::string_view query, std::string_view variables_json) {
  std::string body = "{\"query\":";
  serial::append_json_string(body, query);
  body += ",\"variables\":";
  body += variables_json;
  body += '}';
  return body;
}

std::string url_without_userinfo(const std::string& url) {
  // A password may hold any character, "/", "?", "#" and "@" unencoded included, so
  // nothing but the last "@" can be trusted to end the user-info: everything before it
  // goes. A URL whose path, query or fragment holds an "@" loses more than it needs to
  // in the shown text, never a secret. Before the first "://" stands the scheme, unless
  // that text holds a ":" or "@", which only a login holds: then the URL has no scheme
  // (the client takes it as http) and the user-info starts the text.
  const auto scheme_end = url.find("://");
  const bool has_scheme = scheme_end != std::string::npos && url.find_first_of(":@") == scheme_end;
  const auto authority = has_scheme ? scheme_end + 3 : 0;
  const auto at = url.rfind('@');
  if (at == std::string::npos || at < authority) return url;
  return url.substr(0, authority) + url.substr(at + 1);
}

bool carries_credentials(const GraphQlHttpRequest& request) {
  for (const auto& [name, value] : request.headers)
    if (name == kApiKeyHeader) return true;
  return url_without_userinfo(request.url) != request.url;
}

std::string debug_text(const GraphQlHttpRequest& request) {
  std::string headers;
  for (const auto& [name, value] : request.headers) {
    if (!headers.empty()) headers += ", ";
    headers += debug_quote(name) + ": " + (name == kApiKeyHeader ? std::string("***") : debug_quote(value));
  }
  return fmt::format("POST {} {{{}}}", url_without_userinfo(request.url), headers);
}

}  // namespace kvq::market_data
