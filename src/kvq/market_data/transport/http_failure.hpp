#pragma once
// Why an exchange with the GraphQL service failed, as the cause beneath "Failed to send
// request" or "Failed to get response body": the service by scheme, host and port
// (never a login), what went wrong in words (connecting, the certificate, the TLS
// handshake, a time-out with its setting), then the HTTP client's own text.
#include <curl/curl.h>

#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/network_wait.hpp"

namespace kvq::market_data {

// `client_text`: the client's message for `code`. `service`: null when the URL named
// no host (the client's text is then the whole cause).
ErrorChain http_failure(CURLcode code, std::string_view client_text, const ServiceName* service);

}  // namespace kvq::market_data
