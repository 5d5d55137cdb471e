#pragma once
// A TCP connection to one address of a host, made without blocking, for a client that
// is handed the connected socket (libcurl, for the GraphQL service): the address race
// of address_attempts.hpp runs these as it runs the databases' logins, so all three
// services reach a host's addresses by one rule. The attempt has connected once the
// connection is made; what follows on it (TLS, the request) is the client's, within
// what the address has left of `connect-timeout` (`left`).
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/address_attempts.hpp"
#include "kvq/market_data/transport/network_wait.hpp"

namespace kvq::market_data {

class TcpAttempt final : public AddressAttempt {
 public:
  ~TcpAttempt() override;
  TcpAttempt(const TcpAttempt&) = delete;
  TcpAttempt& operator=(const TcpAttempt&) = delete;

  // Starts connecting to `address` (an IPv4 or IPv6 literal) on `port`; the error of
  // a socket the system would not make.
  static std::expected<std::unique_ptr<TcpAttempt>, ErrorChain> start(const ServiceName& service,
                                                                      const std::string& address, std::uint16_t port);

  State state() const override { return state_; }
  int socket() const override { return fd_; }
  short events() const override;
  // A connection made is this attempt's end: nothing is waited for once a server is there.
  bool accepted() const override { return false; }
  void resume() override;
  // "{service}: could not connect: Failed to connect to {address} port {port}: {reason}",
  // as the client's own failure to connect reads.
  ErrorChain failure() const override;

  const std::string& address() const { return address_; }
  // What the address has left of `connect`, from this attempt's start.
  std::chrono::milliseconds left(const WaitBound& connect) const;
  // Once Connected: the socket, which the caller owns from then on.
  int release();

 private:
  TcpAttempt(const ServiceName& service, std::string address, std::uint16_t port, int fd);
  void fail(int error);

  std::string service_;
  std::string address_;
  std::uint16_t port_;
  int fd_;
  State state_ = State::Waiting;
  int error_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace kvq::market_data
