#include "kvq/market_data/transport/http_answer.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/transport/address_attempts.hpp"
#include "kvq/market_data/transport/basic_auth.hpp"
#include "kvq/market_data/transport/client_exit_gate.hpp"
#include "kvq/market_data/transport/host_lookup.hpp"
#include "kvq/market_data/transport/http_failure.hpp"
#include "kvq/market_data/transport/network_wait.hpp"
#include "kvq/market_data/transport/tcp_attempt.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

// The slowest answer that still counts as progress.
constexpr long kStallBytesPerSecond = 100;

struct Received {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool head = false;  // a status line arrived
  std::uint64_t max_body = kDefaultMaxAnswerBytes;
  bool too_large = false;
  bool out_of_memory = false;  // no exception may cross libcurl: the transfer is abandoned instead
};

// The body as it arrives, decompressed; past the bound the transfer is abandoned.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& got = *static_cast<Received*>(user);
  if (got.body.size() + size * count > got.max_body) {
    got.too_large = true;
    return 0;
  }
  try {
    got.body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    got.out_of_memory = true;
    return 0;
  }
  return size * count;
}

// "{service}: out of memory after {n} bytes of the answer".
ErrorChain answer_out_of_memory(const ServiceName& service, std::size_t received) {
  return ErrorChain(fmt::format("{}: out of memory after {} bytes of the answer", service_text(service), received));
}

// Where the request goes, as errors name it and as the credential rule needs it.
struct Destination {
  std::string scheme, host;
  std::uint16_t port = 0;
  std::string user, password;  // the URL's login, decoded as the client sends it
};

std::optional<Destination> destination_of(const std::string& url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  // As the transfer reads it: a URL without a scheme is taken as http.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(handle.get(), which, &text, flags) == CURLUE_OK && text != nullptr) out = text;
    curl_free(text);
    return out;
  };
  Destination d{part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0), 0, part(CURLUPART_USER, CURLU_URLDECODE),
                part(CURLUPART_PASSWORD, CURLU_URLDECODE)};
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port.empty()) d.port = static_cast<std::uint16_t>(std::stoul(port));
  return d;
}

// An IP literal in 127.0.0.0/8 or ::1, or the name localhost; no other name, however it
// begins or ends, for a name resolves wherever its owner wants. The URL parser has
// already written every IPv4 form (127.1, 0x7f000001, 2130706433) as four decimals.
bool loopback(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return ntohl(v4.s_addr) >> 24 == 127;
  in6_addr v6{};
  return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
         inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// What an echoing server could show of the request's credentials: the API key, the
// URL's password, and the login in each Basic form that decodes to it. A user name
// without a password is the credential itself (https://TOKEN@host), and a server that
// refuses the login may name it.
serial::Secrets sent_credentials(const GraphQlHttpRequest& request, const Destination& where) {
  std::vector<std::string> sent;
  for (const auto& [name, value] : request.headers)
    if (name == kApiKeyHeader) sent.push_back(value);
  sent.push_back(where.password.empty() ? where.user : where.password);
  if (!where.user.empty() || !where.password.empty())
    for (std::string& form : basic_auth_forms(where.user, where.password)) sent.push_back(std::move(form));
  return serial::Secrets(std::move(sent));
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& got = *static_cast<Received*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // the head of a new response (after a 1xx, say)
    got.headers.clear();
    got.head = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    try {
      std::string name(trim(line.substr(0, colon)));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      got.headers.emplace_back(serial::utf8_lossy(name), serial::utf8_lossy(trim(line.substr(colon + 1))));
    } catch (const std::bad_alloc&) {
      got.out_of_memory = true;
      return 0;
    }
  }
  return size * count;
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// Whether the client may send the request through a proxy named by the environment,
// which then looks the host name up itself (the variables the client reads for the
// scheme; `no_proxy` is not judged here).
bool proxy_from_environment(const Destination& where) {
  if (loopback(where.host)) return false;
  if (where.scheme == "https" && (env("https_proxy") != nullptr || env("HTTPS_PROXY") != nullptr)) return true;
  if (where.scheme == "http" && env("http_proxy") != nullptr) return true;
  return env("all_proxy") != nullptr || env("ALL_PROXY") != nullptr;
}

// The client's own look-up runs on a thread that a transfer given up leaves behind, one
// for each call while a name server is silent. So the host is looked up here, shared
// and bounded in number (host_lookup.hpp), and its addresses raced here as the
// databases' are; nothing for an IP literal or a request that may go through a proxy.
// A failed look-up is the call's error.
std::expected<std::optional<std::vector<std::string>>, ErrorChain> pinned_addresses(
    const Destination& where, const ServiceName& service, const WaitBound& connect,
    CallDeadline::Clock::time_point until, const CallDeadline& call) {
  if (where.host.empty() || where.host.starts_with('[') || proxy_from_environment(where)) return std::nullopt;
  auto addresses = look_up_host(service, connect, until, call);
  if (!addresses) return std::unexpected(addresses.error());
  return std::move(*addresses);
}

// "{host}:{port}:{address}": the client's resolve entry that sends the request to the
// address whose connection it is handed.
std::string resolve_entry(const Destination& where, const std::string& address) {
  return fmt::format("{}:{}:{}", where.host, where.port,
                     address.find(':') != std::string::npos ? "[" + address + "]" : address);  // IPv6 in brackets
}

// The connection made by the address race, handed to the client in place of the one
// it would open (it closes it as its own).
curl_socket_t open_connected(void* fd, curlsocktype, curl_sockaddr*) {
  return std::exchange(*static_cast<int*>(fd), -1);
}
int already_connected(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_ALREADY_CONNECTED; }

// Whether a transfer on a connection handed over failed before its TLS handshake
// completed, as an address whose server is not serving does: silent, or closing the
// connection without a word. Another address may serve, and no byte of the request
// has been sent yet. Over plain http the request follows the connection at once: it is
// never sent again.
bool handshake_failed(CURL* h, CURLcode rc, const Destination& where) {
  if (where.scheme != "https") return false;
  curl_off_t handshaken = 0;
  curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  return handshaken == 0 && (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_SSL_CONNECT_ERROR ||
                             rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_GOT_NOTHING);
}

// An easy handle taken into a multi handle, and out again before either is cleaned up.
struct Attached {
  CURLM* multi;
  CURL* easy;
  Attached(CURLM* m, CURL* e) : multi(m), easy(e) { curl_multi_add_handle(multi, easy); }
  ~Attached() { curl_multi_remove_handle(multi, easy); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
};

// Runs the transfer, looking between the client's steps at the call's deadline and at
// the task's cancellation: the client's result, or nothing when the deadline passed.
// A cancelled task ends here (TaskCancelled) with the connection closed.
std::optional<CURLcode> perform(CURL* easy, const CallDeadline& call) {
  using Clock = CallDeadline::Clock;
  const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!multi) return CURLE_OUT_OF_MEMORY;
  const Attached attached(multi.get(), easy);
  for (;;) {
    int running = 0;
    if (const CURLMcode m = curl_multi_perform(multi.get(), &running); m != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (current_task_cancelled()) throw TaskCancelled();
    const auto now = Clock::now();
    if (now >= call.at()) return std::nullopt;
    curl_multi_poll(multi.get(), nullptr, 0, cancel_poll_slice_ms(call.at() - now), nullptr);
    between_client_steps();
  }
  int left = 0;
  for (const CURLMsg* m; (m = curl_multi_info_read(multi.get(), &left)) != nullptr;)
    if (m->msg == CURLMSG_DONE) return m->data.result;
  return CURLE_OK;
}

// The connection the address race made (none: -1, the client connects), and the
// client's resolve entry for its address.
struct Connected {
  std::string resolve;
  int fd = -1;
};

using SlistHandle = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request's headers as the client sends them.
SlistHandle header_list(const GraphQlHttpRequest& request) {
  curl_slist* list = nullptr;
  // "Name;" is how curl sends a header with an empty value ("Name:" would remove it).
  for (const auto& [name, value] : request.headers)
    list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
  list = curl_slist_append(list, "Expect:");  // the whole body at once, no 100-continue round trip
  return SlistHandle(list, &curl_slist_free_all);
}

// Where the client connects: the URL, over http or https only, on the connection the
// race made (`fd`, when one) for the address of `resolve`.
void set_destination(CURL* h, const std::string& url, const Destination& where, curl_slist* resolve, int* fd) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request to this machine goes straight there, never through a proxy from the
  // environment: it would carry the request, credentials included, elsewhere.
  if (loopback(where.host)) curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (resolve != nullptr) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  if (*fd >= 0) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_connected);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, fd);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &already_connected);
  }
  // Where the client still looks a name up on a thread of its own (a proxy's, or
  // through a proxy), a transfer given up while it is still looking (the call's
  // deadline, a cancelled task) leaves that thread to end on its own instead of
  // waiting for the system's resolver, which a name server that never answers holds
  // for tens of seconds.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = env("CURL_CA_BUNDLE") ? env("CURL_CA_BUNDLE") : env("SSL_CERT_FILE"))
    curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
  if (const char* dir = env("SSL_CERT_DIR")) curl_easy_setopt(h, CURLOPT_CAPATH, dir);
}

// The POST of `body` with `headers`, its answer into `got`.
void set_exchange(CURL* h, const std::string& body, curl_slist* headers, Received& got) {
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &got);
}

// Connecting (TLS included) ends by `connect_until`; after that the answer must keep
// coming: slower than kStallBytesPerSecond for the whole stall time-out, a silent or
// dripping server is given up.
void set_time_limits(CURL* h, CallDeadline::Clock::time_point connect_until, const WaitBound& stall) {
  const auto connect_left = std::chrono::ceil<std::chrono::milliseconds>(connect_until - CallDeadline::Clock::now());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::max<long>(1, static_cast<long>(connect_left.count())));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.limit.count()));
}

// One request's transfer on libcurl, on a connection the race made or on one the client
// makes itself.
struct Transfer {
  const GraphQlHttpRequest& request;
  const std::string& body;
  const Destination& where;
  const ServiceName& service;
  const ServiceName* named;
  const CallDeadline& call;
  WaitBound connect, stall;

  // The answer, or why there is none; `handshake_refused`, when given, says whether the
  // server on `connection` failed it before the TLS handshake completed. Connecting,
  // the handshake included, ends by `connect_until`.
  std::expected<HttpAnswer, ErrorChain> run(const Connected* connection, CallDeadline::Clock::time_point connect_until,
                                            bool* handshake_refused = nullptr) const {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    // The race's connection, until the client takes it.
    int fd = connection != nullptr ? connection->fd : -1;
    const std::unique_ptr<int, void (*)(int*)> untaken(&fd, [](int* left) {
      if (*left >= 0) ::close(*left);
    });
    if (!curl) return std::unexpected(ErrorChain("could not create an HTTP client").context("Failed to send request"));
    CURL* h = curl.get();
    const SlistHandle headers = header_list(request);
    SlistHandle resolve(nullptr, &curl_slist_free_all);
    if (connection != nullptr) resolve.reset(curl_slist_append(nullptr, connection->resolve.c_str()));
    Received got;
    got.max_body = request.limits.max_answer_bytes.value_or(kDefaultMaxAnswerBytes);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    set_destination(h, request.url, where, resolve.get(), &fd);
    set_exchange(h, body, headers.get(), got);
    set_time_limits(h, connect_until, stall);
    const std::optional<CURLcode> done = perform(h, call);
    if (done == CURLE_OK) return answer(h, got);
    if (done && handshake_refused != nullptr)
      *handshake_refused = connection != nullptr && connection->fd >= 0 && handshake_failed(h, *done, where);
    return std::unexpected(failure(h, done, got, error));
  }

 private:
  // Why the transfer failed: the call's deadline (no code), the answer's bound, memory,
  // which time-out, or the client's own words.
  ErrorChain failure(CURL* h, std::optional<CURLcode> done, const Received& got, const char* error) const {
    const std::string failed = got.head ? "Failed to get response body" : "Failed to send request";
    if (!done) return call.error().context(failed);
    const CURLcode rc = *done;
    ErrorChain cause = http_failure(rc, *error != '\0' ? error : curl_easy_strerror(rc), named);
    if (got.too_large) {
      cause = ErrorChain(fmt::format("{}: the answer grew past {} bytes (setting `max-answer-bytes`)",
                                     service_text(service), got.max_body));
    } else if (got.out_of_memory) {
      cause = answer_out_of_memory(service, got.body.size());
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connected = 0;
      curl_easy_getinfo(h, where.scheme == "https" ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected);
      cause = timeout_error(service, connected > 0 ? stall : connect);
    }
    return std::move(cause).context(failed);
  }

  // The answer of a transfer that ended well: its status, where it came from, its
  // headers and its body as valid UTF-8.
  std::expected<HttpAnswer, ErrorChain> answer(CURL* h, Received& got) const {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
    HttpAnswer answer{status,
                      url_without_userinfo(url != nullptr ? url : request.url),
                      std::move(got.headers),
                      {},
                      sent_credentials(request, where)};
    try {
      answer.body = serial::is_ascii(got.body) ? std::move(got.body) : serial::utf8_lossy(got.body);
    } catch (const std::bad_alloc&) {
      return std::unexpected(answer_out_of_memory(service, got.body.size()).context("Failed to get response body"));
    }
    return answer;
  }
};

}  // namespace

std::expected<HttpAnswer, ErrorChain> send_http_request(const GraphQlHttpRequest& request, const std::string& body) {
  if (request.refused) return std::unexpected(ErrorChain(*request.refused).context("Failed to send request"));
  const ClientUse use;
  const auto parsed = destination_of(request.url);
  const Destination where = parsed.value_or(Destination{});
  // An API key or a login travels only encrypted, or to this machine.
  if (carries_credentials(request) && where.scheme != "https" && !loopback(where.host)) {
    const std::string why =
        parsed ? fmt::format("refusing to send credentials without TLS to {}:{}", where.host, where.port)
               : std::string("refusing to send credentials to a URL that does not parse");
    return std::unexpected(ErrorChain(why).context("Failed to send request"));
  }
  const HttpLimits& limits = request.limits;
  const WaitBound connect{"connecting", "connect-timeout",
                          std::chrono::seconds(limits.connect_timeout.value_or(kDefaultConnectTimeout))};
  const WaitBound stall{"waiting for the answer to progress", "stall-timeout",
                        std::chrono::seconds(limits.stall_timeout.value_or(kDefaultStallTimeout))};
  // Errors name the service only when the URL named one.
  const ServiceName service{"GraphQL service", where.scheme, where.host, where.port};
  const ServiceName* named = parsed && !where.host.empty() ? &service : nullptr;
  const CallDeadline call(service_text(service), call_bound(limits.call_timeout));
  // The look-up has `connect-timeout`, then each address has its own.
  const auto lookup_until = CallDeadline::Clock::now() + connect.limit;
  const auto pinned = pinned_addresses(where, service, connect, lookup_until, call);
  if (!pinned) return std::unexpected(ErrorChain(pinned.error()).context("Failed to send request"));
  const Transfer transfer{request, body, where, service, named, call, connect, stall};
  // Without addresses of its own (a proxy's look-up) the client connects, and so it
  // does to an only address (an IP literal), within that address's `connect-timeout`.
  if (!*pinned) return transfer.run(nullptr, lookup_until);
  if ((*pinned)->size() == 1) {
    const Connected only{resolve_entry(where, (*pinned)->front()), -1};
    return transfer.run(&only, CallDeadline::Clock::now() + connect.limit);
  }
  // The host's addresses raced until one is connected (address_attempts.hpp); the
  // client then shakes hands on that connection within what the address has left of
  // `connect-timeout`, and an address whose server does not (silent, or closing
  // without a word) gives way to the others.
  std::vector<std::string> untried = **pinned;
  for (;;) {
    const auto start = [&](std::size_t index) -> std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> {
      return TcpAttempt::start(service, untried[index], where.port);
    };
    auto won = connect_first_address(untried.size(), start, service, connect, call);
    if (!won) return std::unexpected(std::move(won.error()).context("Failed to send request"));
    auto& tcp = static_cast<TcpAttempt&>(**won);
    const Connected connected{resolve_entry(where, tcp.address()), tcp.release()};
    const auto until = CallDeadline::Clock::now() + tcp.left(connect);
    bool handshake_refused = false;
    auto answer = transfer.run(&connected, until, &handshake_refused);
    if (!handshake_refused || untried.size() == 1) return answer;
    std::erase(untried, tcp.address());
  }
}

}  // namespace kvq::market_data
