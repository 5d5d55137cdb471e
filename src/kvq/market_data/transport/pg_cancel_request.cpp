#include "kvq/market_data/transport/pg_cancel_request.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "kvq/base/per_process.hpp"
#include "kvq/log/log.hpp"
#include "kvq/market_data/basics/task_control.hpp"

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

// A cancel request on its way: its socket, connecting and then sending, the bytes
// still to send and the bound of the whole request.
struct CancelAttempt {
  OwnedSocket socket;
  CancelBound bound;
  std::array<std::uint32_t, 4> request{};
  std::size_t sent = 0;
  bool connected = false;
};

// Starts connecting to the server: the attempt, or what went wrong.
std::expected<CancelAttempt, std::string> start_request(const PgCancelTarget& target, CancelBound bound) {
  OwnedSocket socket(::socket(target.server.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::unexpected(could_not_cancel(bound.service, errno));
  CancelAttempt attempt{std::move(socket),
                        std::move(bound),
                        {htonl(16), htonl(kCancelRequestCode), htonl(static_cast<std::uint32_t>(target.backend_pid)),
                         htonl(static_cast<std::uint32_t>(target.secret_key))}};
  if (::connect(attempt.socket.get(), reinterpret_cast<const sockaddr*>(&target.server), target.server_length) == 0)
    attempt.connected = true;
  else if (errno != EINPROGRESS)
    return std::unexpected(could_not_cancel(attempt.bound.service, errno));
  return attempt;
}

// Carries the request on until it is sent (true) or `until` passes before the
// request's own bound (false: it may go on later); what went wrong, or the request's
// bound that ran out. Its waits never end for a cancelled task.
std::expected<bool, std::string> advance(CancelAttempt& attempt, CallDeadline::Clock::time_point until) {
  const TaskControl uncancelled;
  const CurrentTask sending(uncancelled);
  const CallDeadline whole = attempt.bound.deadline();
  const int fd = attempt.socket.get();
  const auto* bytes = reinterpret_cast<const char*>(attempt.request.data());
  for (;;) {
    if (attempt.connected) {
      if (attempt.sent == sizeof attempt.request) return true;
      const ssize_t sent = ::send(fd, bytes + attempt.sent, sizeof attempt.request - attempt.sent, MSG_NOSIGNAL);
      if (sent > 0) {
        attempt.sent += static_cast<std::size_t>(sent);
        continue;
      }
      if (errno != EAGAIN && errno != EINTR) return std::unexpected(could_not_cancel(attempt.bound.service, errno));
    }
    const WaitEnd end = wait_for_socket(fd, POLLOUT, until, whole);
    if (end == WaitEnd::TimedOut) return false;
    if (end != WaitEnd::Ready) return std::unexpected(whole.error().to_string());
    if (!attempt.connected) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      if (error != 0) return std::unexpected(could_not_cancel(attempt.bound.service, error));
      attempt.connected = true;
    }
  }
}

// Waits for the server to close the connection once it has acted on the request; it
// sends nothing, and a connection it reset is as good as closed. Nothing, or the
// time-out.
std::optional<std::string> await_close(const CancelAttempt& attempt) {
  const CallDeadline whole = attempt.bound.deadline();
  for (;;) {
    if (wait_for_socket(attempt.socket.get(), POLLIN, whole.at(), whole) != WaitEnd::Ready)
      return whole.error().to_string();
    char byte = 0;
    const ssize_t got = ::recv(attempt.socket.get(), &byte, 1, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return std::nullopt;
  }
}

// What the request's own thread does: the rest of sending it, then the wait for the
// server to act on it. Nothing, or what went wrong.
std::optional<std::string> finish(CancelAttempt& attempt) {
  auto sent = advance(attempt, attempt.bound.until);
  if (!sent) return std::move(sent.error());
  return await_close(attempt);
}

// The cancel requests of this process that go on on threads of their own: the count is
// made as the library is loaded and never destroyed, since a cancel thread may end
// after the process began to exit.
constinit LifelongPerProcess<std::atomic<std::size_t>> cancels_of_process;

std::atomic<std::size_t>& cancels_under_way() { return cancels_of_process.get(); }

// One of the kMaxCancelsInFlight places, held while a request goes on without its
// caller.
class CancelPlace {
 public:
  // A place, or nothing when all are held.
  static std::optional<CancelPlace> take() {
    std::atomic<std::size_t>& cancels = cancels_under_way();
    if (cancels.fetch_add(1, std::memory_order_acq_rel) < kMaxCancelsInFlight) return CancelPlace(cancels);
    cancels.fetch_sub(1, std::memory_order_acq_rel);
    return std::nullopt;
  }
  CancelPlace(CancelPlace&& other) noexcept : cancels_(std::exchange(other.cancels_, nullptr)) {}
  CancelPlace& operator=(CancelPlace&&) = delete;
  CancelPlace(const CancelPlace&) = delete;
  CancelPlace& operator=(const CancelPlace&) = delete;
  ~CancelPlace() {
    if (cancels_ != nullptr) cancels_->fetch_sub(1, std::memory_order_acq_rel);
  }

 private:
  explicit CancelPlace(std::atomic<std::size_t>& cancels) : cancels_(&cancels) {}
  std::atomic<std::size_t>* cancels_;
};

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
    const auto now = CallDeadline::Clock::now();
    auto attempt =
        start_request(*target, CancelBound{service_text(service), "sending the request to cancel the running statement",
                                           std::string(connect.setting), connect.limit, now + connect.limit});
    // Sent, when the server answers at once, before the session's owner goes on, so
    // that a process that ends right after has asked the server to end the statement.
    std::expected<bool, std::string> sent =
        attempt ? advance(*attempt, std::min(now + kCancelSendWait, attempt->bound.until))
                : std::unexpected(std::move(attempt.error()));
    if (!sent) {
      KVQ_WARN(kPgTarget, "{}", sent.error());
      return;
    }
    std::optional<CancelPlace> place = CancelPlace::take();
    if (!place) {
      if (*sent)
        KVQ_DEBUG(kPgTarget,
                  "{}: the request to cancel the running statement was sent; its close is not awaited: {} other "
                  "cancel requests are under way, the most at once",
                  service_text(service), kMaxCancelsInFlight);
      else
        KVQ_WARN(kPgTarget,
                 "{}: could not cancel the running statement: {} other cancel requests are under way, the most at "
                 "once; the server may not be answering",
                 service_text(service), kMaxCancelsInFlight);
      return;
    }
    try {
      std::thread([attempt = std::move(*attempt), place = std::move(*place)]() mutable {
        try {
          if (const std::optional<std::string> failed = finish(attempt)) KVQ_WARN(kPgTarget, "{}", *failed);
        } catch (const std::bad_alloc&) {
          return;  // no memory left to report it
        }
      }).detach();
    } catch (const std::system_error& e) {
      // No thread to go on with: a request already sent is acted on whether or not its
      // close is awaited; one still connecting is given up.
      if (*sent)
        KVQ_DEBUG(kPgTarget, "{}: the request to cancel the running statement was sent; its close is not awaited: {}",
                  service_text(service), e.what());
      else
        KVQ_WARN(kPgTarget, "{}: could not cancel the running statement: {}", service_text(service), e.what());
    }
  } catch (const std::exception& e) {  // no memory to send it with
    KVQ_WARN(kPgTarget, "{}: could not cancel the running statement: {}", service_text(service), e.what());
  }
}

}  // namespace kvq::market_data
