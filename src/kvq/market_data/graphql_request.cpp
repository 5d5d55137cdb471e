/*
 * Builds the headers and JSON body of a GraphQL POST and renders such a request for logs without
 * its login data. The builder puts every header through one check, which records the first bad
 * value in `refused` instead of failing, so a caller must look at `refused` before sending. The
 * debug text masks the API key by its header name and strips user-info from the URL.
 */
#include "kvq/market_data/graphql_request.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "kvq/base/debug_quote.hpp"
#include "kvq/log/log.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

// Shared by the builder and `debug_text`: the masking compares against this same name, so a key
// sent under another spelling would be printed.
constexpr const char* kApiKeyHeader = "X-API-Key";

// Bytes that no header value may hold: controls other than tab (a line feed would
// start a header of its own).
bool header_safe(std::string_view value) {
  for (char c : value) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // controls.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

// The code point of the UTF-8 character ending at or starting at a position; the
// text is valid UTF-8.
char32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's length marker is masked off, then each continuation byte adds six bits: C2 A0
  // gives 0x02, then 0x02 << 6 | 0x20 = 0xA0, a no-break space.
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1FU) : n == 3 ? (b & 0x0FU) : (b & 0x07U);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3FU);
  return c;
}

// Holds only for the lead byte of valid UTF-8; a continuation byte such as 0xA0 would be taken for
// a two-byte lead.
std::size_t length_at(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Leading and trailing Unicode white space removed from valid UTF-8.
std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = length_at(static_cast<unsigned char>(s[0]));
    if (!unicode_space(decode(s, 0, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character, so
    // that a whole character is tested and removed.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0U) == 0x80U) --start;
    if (!unicode_space(decode(s, start, s.size() - start))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

void set_header(GraphQlHttpRequest& request, std::string name, std::string value) {
  // The first refusal is kept, and the header is still appended, so `refused` alone tells that the
  // request is unusable.
  if (!request.refused && !header_safe(value)) request.refused = fmt::format("invalid value of the header {}", name);
  request.headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace

GraphQlHttpRequest graphql_request_builder(const EndpointDescriptor& endpoint) {
  GraphQlHttpRequest request;
  request.url = endpoint.url;
  set_header(request, "Content-Type", "application/json");
  if (endpoint.api_key) {
    // The key itself is never written to the log.
    KVQ_DEBUG("tessarul_io::graphql_api", "API key set");
    set_header(request, kApiKeyHeader, *endpoint.api_key);
  }
  if (const char* id = std::getenv("TESSARUL_CORRELATION_ID"); id != nullptr) {
    const std::string_view raw(id);
    // A value that is not UTF-8 is left out without an error, since trimming relies on valid text;
    // a blank one is still sent, as an empty value.
    if (!serial::utf8_error(raw)) set_header(request, "X-CORRELATION-ID", std::string(trim_unicode(raw)));
  }
  return request;
}

// The query is escaped as a JSON string, but the variables are spliced in as they stand, so they
// must already be a complete JSON value such as {}.
std::string graphql_request_body(std::string_view query, std::string_view variables_json) {
  std::string body = "{\"query\":";
  serial::append_json_string(body, query);
  body += ",\"variables\":";
  body += variables_json;
  body += '}';
  return body;
}

std::string url_without_userinfo(const std::string& url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    // Not a URL: still drop whatever stands between "://" and an "@" of the authority.
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    const auto authority = scheme_end + 3;
    const auto at = url.find('@', authority);
    if (at == std::string::npos || url.find('/', authority) < at) return url;
    return url.substr(0, authority) + url.substr(at + 1);
  }
  char* user = nullptr;
  char* password = nullptr;
  const bool has_user = curl_url_get(handle.get(), CURLUPART_USER, &user, 0) == CURLUE_OK;
  const bool has_password = curl_url_get(handle.get(), CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
  curl_free(user);
  curl_free(password);
  // Returned untouched, because reassembling the URL through curl could change its spelling.
  if (!has_user && !has_password) return url;
  curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
  char* out = nullptr;
  // A placeholder rather than the original URL, which is known here to hold a login.
  if (curl_url_get(handle.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return "<URL with user-info>";
  std::string cleaned(out);
  curl_free(out);
  return cleaned;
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
