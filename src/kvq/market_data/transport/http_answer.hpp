#pragma once
// Sending the request of a GraphQL exchange and receiving its answer, on libcurl:
// connecting and each stretch without progress bounded by the endpoint's time-outs,
// the whole exchange by its call time-out, given up at once when the task it runs in
// is cancelled (TaskCancelled, the connection closed), the decompressed answer bounded
// in size, credentials (an API key, a login in the URL) sent only over TLS or to a
// loopback host, nothing retried, TLS certificates and host names always verified
// (trusted CAs from CURL_CA_BUNDLE or SSL_CERT_FILE when set, else the system's),
// http and https only, compressed bodies accepted, proxies from the environment except
// for a loopback host (an IP literal in 127.0.0.0/8 or ::1, or the name localhost).
// Unless a proxy from the environment may carry the request, the host name is looked
// up by look_up_host (host_lookup.hpp) within `connect-timeout`, then its addresses are
// raced as a database host's are (address_attempts.hpp, with tcp_attempt.hpp), each
// with `connect-timeout` of its own, and the client is handed the connection made; an
// address whose server does not complete the TLS handshake within what the address
// has left (silent, or closing without a word) gives way to the others.
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/graphql_request.hpp"
#include "kvq/serial/message_excerpt.hpp"

namespace kvq::market_data {

struct HttpAnswer {
  long status = 0;
  std::string url;                                           // as the client reports it, without user-info
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in arrival order
  std::string body;                                          // UTF-8 (broken sequences replaced)
  // The credentials the request carried, as sent and in clear (the API key, the URL's
  // password, or its user name when no password stands beside it, and the login's
  // Basic forms, unpadded and URL-safe too): excerpts of the answer and the values quoted from it show them as
  // "***". An answer names them, none when the request carried none.
  serial::Secrets sent_credentials;
};

// "Failed to send request" when no answer head arrived (a refused header included),
// "Failed to get response body" when the body broke off; beneath it the service by
// scheme, host and port with what failed (a time-out names its setting), then the
// client's own text.
std::expected<HttpAnswer, ErrorChain> send_http_request(const GraphQlHttpRequest& request, const std::string& body);

// "201 Created"; a code without a standard phrase reads "599 <unknown status code>".
std::string status_text(long status);

}  // namespace kvq::market_data
