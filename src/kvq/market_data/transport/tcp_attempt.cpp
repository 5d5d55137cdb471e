/*
 * Connects a non-blocking socket to one numeric address and tracks it from Waiting to Connected or
 * Failed. start makes the socket and begins connecting; if that does not finish at once, the owner
 * waits for events and calls resume until the state changes. Then the caller takes the descriptor
 * with release or reads the reason from failure. The object closes a descriptor that was not
 * released.
 */
#include "kvq/market_data/transport/tcp_attempt.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kvq::market_data {

TcpAttempt::TcpAttempt(const ServiceName& service, std::string address, std::uint16_t port, int fd)
    : service_(service_text(service)), address_(std::move(address)), port_(port), fd_(fd) {}

TcpAttempt::~TcpAttempt() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::unique_ptr<TcpAttempt>, ErrorChain> TcpAttempt::start(const ServiceName& service,
                                                                         const std::string& address,
                                                                         std::uint16_t port) {
  sockaddr_storage to{};
  socklen_t size = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
  // inet_pton accepts literals only, so a host name is not resolved here and ends in the "not an
  // address" error.
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  } else {
    return std::unexpected(ErrorChain(
        fmt::format("{}: could not connect: Failed to connect to {}: not an address", service_text(service), address)));
  }
  const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return std::unexpected(
        ErrorChain(fmt::format("{}: could not connect: Failed to connect to {} port {}: {}", service_text(service),
                               address, port, std::error_code(errno, std::system_category()).message())));
  // The object owns the descriptor before connect is called, so dropping the attempt closes it
  // whatever the outcome.
  std::unique_ptr<TcpAttempt> attempt(new TcpAttempt(service, address, port, fd));
  // An immediate refusal is returned as an attempt already in Failed, not as an error of start.
  // EINPROGRESS leaves the state at Waiting.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), size) == 0)
    attempt->state_ = State::Connected;
  else if (errno != EINPROGRESS)
    attempt->fail(errno);
  return attempt;
}

// A pending connect reports its success or failure by making the socket writable.
short TcpAttempt::events() const { return POLLOUT; }

void TcpAttempt::resume() {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  // A zero SO_ERROR does not prove a connection, because a connect still under way reads zero too.
  // In that case the state stays Waiting and resume may be called again.
  if (error == 0 && connection_made(fd_))
    state_ = State::Connected;
  else if (error != 0)
    fail(error);
}

void TcpAttempt::fail(int error) {
  error_ = error;
  state_ = State::Failed;
}

ErrorChain TcpAttempt::failure() const {
  return ErrorChain(fmt::format("{}: could not connect: Failed to connect to {} port {}: {}", service_, address_, port_,
                                std::error_code(error_, std::system_category()).message()));
}

std::chrono::milliseconds TcpAttempt::left(const WaitBound& connect) const {
  // Rounding up keeps a wait from ending early: 0.3 ms left becomes 1 ms, not 0. Past the limit
  // the result is zero or negative.
  return std::chrono::ceil<std::chrono::milliseconds>(started_ + connect.limit - std::chrono::steady_clock::now());
}

// Leaving -1 behind stops the destructor from closing a socket the caller now owns.
int TcpAttempt::release() { return std::exchange(fd_, -1); }

}  // namespace kvq::market_data
