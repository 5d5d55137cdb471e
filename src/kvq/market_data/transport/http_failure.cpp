/*
 * Builds an error from the inside out: the client's text is the innermost cause, and a single
 * context naming the service, with a phrase for the codes that have one, goes around it.
 */
#include "kvq/market_data/transport/http_failure.hpp"

#include <fmt/format.h>

#include <string>

namespace kvq::market_data {
namespace {

// What a client code means for the user, or nothing when its own text says it.
std::string_view what_failed(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "could not resolve the host name";
    case CURLE_COULDNT_CONNECT: return "could not connect";
    case CURLE_PEER_FAILED_VERIFICATION: return "the server's TLS certificate was refused";
    case CURLE_SSL_CONNECT_ERROR: return "the TLS handshake failed";
    case CURLE_SSL_CACERT_BADFILE: return "the trusted certificates could not be loaded";
    case CURLE_GOT_NOTHING: return "the server closed the connection without answering";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return "the connection broke";
    // A time-out lands here too; Transfer::failure then replaces the whole cause with one naming
    // the setting.
    default: return {};
  }
}

}  // namespace

ErrorChain http_failure(CURLcode code, std::string_view client_text, const ServiceName* service) {
  // Copied, since the caller's text may sit in a buffer local to Transfer::run, which the returned
  // chain outlives.
  ErrorChain cause{std::string(client_text)};
  if (service == nullptr) return cause;
  const std::string_view what = what_failed(code);
  // Without this branch the context would end in a bare ": ".
  if (what.empty()) return std::move(cause).context(service_text(*service));
  return std::move(cause).context(fmt::format("{}: {}", service_text(*service), what));
}

}  // namespace kvq::market_data
