#include "kvq/market_data/transport/pg_cancel_request.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "kvq/log/log.hpp"
#include "kvq/market_data/transport/task_control.hpp"

namespace kvq::market_data {
namespace {

// Where the session's events go.
constexpr const char* kPgTarget = "rezazevuza::postgres";

// The code that makes a first message a cancel request: 1234 in the high 16 bits,
// 5678 in the low ones.
constexpr std::uint32_t kCancelRequestCode = 80877102;

struct BackendKey {
  std::int32_t pid = 0;
  std::int32_t key = 0;
};

// The last "BackendKeyData\t {pid} {key}" line of a trace (libpq keeps the last one).
std::optional<BackendKey> backend_key_in(std::string_view trace) {
  constexpr std::string_view kMessage = "\tBackendKeyData\t";
  const std::size_t at = trace.rfind(kMessage);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trace.substr(at + kMessage.size());
  BackendKey found;
  for (std::int32_t* number : {&found.pid, &found.key}) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), *number);
    if (ec != std::errc()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  return found;
}

class OwnedSocket {
 public:
  explicit OwnedSocket(int fd) : fd_(fd) {}
  ~OwnedSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedSocket(OwnedSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedSocket& operator=(OwnedSocket&&) = delete;
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string could_not_cancel(const std::string& service, int error) {
  return fmt::format("{}: could not cancel the running statement: {}", service,
                     std::error_code(error, std::system_category()).message());
}

// The request's bound, its texts owned by whoever keeps it.
struct CancelBound {
  std::string service, what, setting;
  std::chrono::seconds limit;
  CallDeadline::Clock::time_point until;
  // The request's deadline; it refers to these texts.
  CallDeadline deadline() const { return {service, WaitBound{what, setting, limit}, until}; }
};

// Connects and sends the request within its bound: the connected socket, or what went
// wrong. A cancelled task sends it all the same: its waits here never end early.
std::expected<OwnedSocket, std::string> send_request(const PgCancelTarget& target, const CancelBound& bound) {
  const TaskControl uncancelled;
  const CurrentTask sending(uncancelled);
  const CallDeadline whole = bound.deadline();
  OwnedSocket socket(::socket(target.server.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::unexpected(could_not_cancel(bound.service, errno));
  const auto await = [&](short events) {
    return wait_for_socket(socket.get(), events, whole.at(), whole) == WaitEnd::Ready;
  };
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target.server), target.server_length) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(could_not_cancel(bound.service, errno));
    if (!await(POLLOUT)) return std::unexpected(whole.error().to_string());
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return std::unexpected(could_not_cancel(bound.service, error));
  }
  const std::array<std::uint32_t, 4> request = {htonl(16), htonl(kCancelRequestCode),
                                                htonl(static_cast<std::uint32_t>(target.backend_pid)),
                                                htonl(static_cast<std::uint32_t>(target.secret_key))};
  const auto* bytes = reinterpret_cast<const char*>(request.data());
  for (std::size_t left = sizeof request; left > 0;) {
    const ssize_t sent = ::send(socket.get(), bytes, left, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes += sent;
      left -= static_cast<std::size_t>(sent);
    } else if (errno != EAGAIN && errno != EINTR) {
      return std::unexpected(could_not_cancel(bound.service, errno));
    } else if (!await(POLLOUT)) {
      return std::unexpected(whole.error().to_string());
    }
  }
  return socket;
}

// Waits for the server to close the connection once it has acted on the request; it
// sends nothing, and a connection it reset is as good as closed. Nothing, or the
// time-out.
std::optional<std::string> await_close(const OwnedSocket& socket, const CancelBound& bound) {
  const CallDeadline whole = bound.deadline();
  for (;;) {
    if (wait_for_socket(socket.get(), POLLIN, whole.at(), whole) != WaitEnd::Ready) return whole.error().to_string();
    char byte = 0;
    const ssize_t got = ::recv(socket.get(), &byte, 1, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return std::nullopt;
  }
}

}  // namespace

PgBackendKeyTrace::PgBackendKeyTrace(PGconn* conn) : conn_(conn) {
  stream_ = ::open_memstream(&text_, &size_);
  if (stream_ == nullptr) return;
  PQtrace(conn_, stream_);
  PQsetTraceFlags(conn_, PQTRACE_SUPPRESS_TIMESTAMPS);
}

PgBackendKeyTrace::~PgBackendKeyTrace() {
  stop();
  if (text_ == nullptr) return;
  ::explicit_bzero(text_, size_);
  std::free(text_);
}

void PgBackendKeyTrace::stop() {
  if (stream_ == nullptr) return;
  PQuntrace(conn_);
  std::fclose(stream_);
  stream_ = nullptr;
}

std::optional<PgCancelTarget> PgBackendKeyTrace::target() {
  stop();
  if (text_ == nullptr) return std::nullopt;
  const std::optional<BackendKey> key = backend_key_in(std::string_view(text_, size_));
  if (!key || key->pid != PQbackendPID(conn_)) return std::nullopt;
  PgCancelTarget target;
  target.server_length = sizeof target.server;
  if (::getpeername(PQsocket(conn_), reinterpret_cast<sockaddr*>(&target.server), &target.server_length) != 0)
    return std::nullopt;
  target.backend_pid = key->pid;
  target.secret_key = key->key;
  return target;
}

void send_cancel_request(const std::optional<PgCancelTarget>& target, const ServiceName& service,
                         const WaitBound& connect) {
  if (!target) {
    KVQ_WARN(kPgTarget, "{}: could not cancel the running statement: the session's cancel key is unknown",
             service_text(service));
    return;
  }
  try {
    CancelBound bound{service_text(service), "sending the request to cancel the running statement",
                      std::string(connect.setting), connect.limit, CallDeadline::Clock::now() + connect.limit};
    // Sent before the session's owner goes on, so that a process that ends right after
    // has asked the server to end the statement; only the wait for the server to act
    // is left to a thread of its own.
    auto sent = send_request(*target, bound);
    if (!sent) {
      KVQ_WARN(kPgTarget, "{}", sent.error());
      return;
    }
    try {
      std::thread([socket = std::move(*sent), bound = std::move(bound)] {
        try {
          if (const std::optional<std::string> failed = await_close(socket, bound)) KVQ_WARN(kPgTarget, "{}", *failed);
        } catch (const std::bad_alloc&) {
          return;  // no memory left to report it: the request was sent
        }
      }).detach();
    } catch (const std::system_error& e) {
      // No thread to wait on: the request was sent, and the server acts on it whether
      // or not its close is awaited.
      KVQ_DEBUG(kPgTarget, "{}: the request to cancel the running statement was sent; its close is not awaited: {}",
                service_text(service), e.what());
    }
  } catch (const std::exception& e) {  // no memory to send it with
    KVQ_WARN(kPgTarget, "{}: could not cancel the running statement: {}", service_text(service), e.what());
  }
}

}  // namespace kvq::market_data
