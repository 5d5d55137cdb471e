#pragma once
// Misbehaving services for the time-out tests, on loopback only (127.0.0.1 unless
// told another address of 127.0.0.0/8): an HTTP server that accepts and never
// answers, one that drips its answer a byte at a time, one that sends fixed bytes, one
// that sends a head and then a body that never ends, fast enough never to stall, one
// that closes every connection as soon as it takes it, and a TCP proxy to a real
// database on 127.0.0.1 that can be frozen, made to trickle, made to answer late,
// made to change what the server says or made to swallow PostgreSQL cancel requests,
// and a PostgreSQL server that asks for the password in clear text and refuses it.
// Any of them can stop taking connections, leaving new ones unanswered as a host that
// went away would, and take them again later, as a host whose first packets were lost. Each serves at most a few
// connections (or as many as it is told), counts the ones it took and the ones its clients closed, and stops on its own
// after `lifetime` or when destroyed, whichever comes first.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kvq::market_data::test {

// Where a stand-in listens: a loopback address, and a port (0: any free one).
struct ListenAt {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
};

class StandInServer {
 public:
  enum class Mode { Silent, Drip, Answer, Endless, Proxy, Echo, Hangup, AskPassword };

  // `answer`: the bytes sent by Answer and Endless (after the request arrived; Endless
  // then sends 30 blanks every 100 ms) and dripped by Drip. Echo answers status 400
  // with the request it received, head and body, as its body. AskPassword declines
  // encryption, asks for the password in clear text and refuses it with `answer` as
  // the message of a FATAL ErrorResponse.
  // `target_port`: where Proxy forwards to. `port()` is 0 when it could not listen
  // where it was told. `capacity`: the connections it serves, and those its listener's
  // queue holds.
  explicit StandInServer(Mode mode, std::string answer = {}, std::uint16_t target_port = 0,
                         std::chrono::seconds lifetime = std::chrono::seconds(60), const ListenAt& where = {},
                         int capacity = kDefaultCapacity)
      : mode_(mode),
        answer_(std::move(answer)),
        target_port_(target_port),
        deadline_(std::chrono::steady_clock::now() + lifetime),
        capacity_(capacity) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = loopback(where.port);
    const bool listening = ::inet_pton(AF_INET, where.address.c_str(), &at.sin_addr) == 1 &&
                           ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                           ::listen(listener_, capacity_) == 0;
    socklen_t size = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = listening ? ntohs(at.sin_port) : 0;
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~StandInServer() {
    stop_ = true;
    accepter_.join();
    for (auto& t : workers_) t.join();
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Proxy: from now on nothing more reaches the client, in any connection.
  void freeze() { frozen_ = true; }
  // Proxy: from now on the server's bytes reach the client one every 200 ms.
  void trickle() { trickling_ = true; }
  // Proxy: the server's first bytes in each connection taken from now on reach the
  // client `delay` late, as from a distant or busy server.
  void answer_late(std::chrono::milliseconds delay) { answer_delay_ = delay; }
  // From now on no connection is taken: the listener's queue is filled, so that new
  // ones are never completed, as with a host that stopped answering.
  void stop_accepting() {
    accepting_ = false;
    while (!accept_paused_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    // More connections than the listener's queue holds.
    for (int filled = 0; filled < capacity_ + 4; ++filled) {
      fillers_.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(fillers_.back(), reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the handshakes the queue takes
  }
  // After stop_accepting: connections are taken again, the listener's queue emptied of
  // what filled it, so that a handshake sent again (a lost one is, 1 s after the
  // first) completes.
  void accept_again() {
    for (const int filler : fillers_) ::close(filler);
    fillers_.clear();
    pollfd queued{listener_, POLLIN, 0};
    while (::poll(&queued, 1, 0) > 0) ::close(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    accepter_.join();
    accept_paused_ = false;
    accepting_ = true;
    accepter_ = std::thread([this] { accept_loop(); });
  }
  // Proxy: from now on `from` in what the server sends (within one read) reaches the
  // client as `to`. Called once at most.
  void rewrite(std::string from, std::string to) {
    from_ = std::move(from);
    to_ = std::move(to);
    rewriting_ = true;
  }
  // Proxy: from now on a connection whose first message is a PostgreSQL cancel request
  // is held open and never passed on, as a proxy that only knows sessions would.
  void swallow_cancel_requests() { swallowing_ = true; }
  // Cancel requests swallowed so far.
  int cancel_requests() const { return cancel_requests_; }
  // Connections taken so far, and those the client closed (Silent and Proxy).
  int accepted() const { return accepted_; }
  int closed_by_client() const { return closed_by_client_; }
  // The bytes of the first request received (Answer mode).
  std::string request() const { return request_done_ ? request_ : std::string(); }

 private:
  static constexpr int kDefaultCapacity = 8;

  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
  }
  bool running() const { return !stop_ && std::chrono::steady_clock::now() < deadline_; }

  // Waits up to 100 ms for `fd`; false when the server should stop.
  bool readable(int fd) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;
  }

  void accept_loop() {
    for (int served = 0; running() && served < capacity_;) {
      if (!accepting_) break;
      if (!readable(listener_)) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++served;
      ++accepted_;
      workers_.emplace_back([this, client] {
        serve(client);
        ::close(client);
      });
    }
    accept_paused_ = true;
  }

  void serve(int client) {
    switch (mode_) {
      case Mode::Silent: hold_until_closed(client); return;
      case Mode::Drip:
        for (char c : answer_) {
          if (!running()) return;
          drain(client);
          ::send(client, &c, 1, MSG_NOSIGNAL);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return;
      case Mode::Answer:
      case Mode::Endless:
      case Mode::Echo: {
        std::string got;
        while (running() && got.find("\r\n\r\n") == std::string::npos) got += drain(client);
        // The body follows the head; its length is announced by the client.
        const auto length_at = got.find("Content-Length: ");
        const std::size_t body = length_at == std::string::npos ? 0 : std::stoul(got.substr(length_at + 16));
        while (running() && got.size() < got.find("\r\n\r\n") + 4 + body) got += drain(client);
        request_ = got;
        request_done_ = true;
        const std::string answer = mode_ != Mode::Echo ? answer_
                                                       : "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n"
                                                         "Content-Length: " +
                                                             std::to_string(got.size()) + "\r\n\r\n" + got;
        if (!send_all(client, answer)) return;
        const std::string blanks(30, ' ');
        while (mode_ == Mode::Endless && running() && ::send(client, blanks.data(), blanks.size(), MSG_NOSIGNAL) > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (running()) drain(client);  // the client closes
        return;
      }
      case Mode::Proxy: proxy(client); return;
      case Mode::Hangup: return;
      case Mode::AskPassword: ask_password(client); return;
    }
  }

  static bool send_all(int client, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(client, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next PostgreSQL message from the client, its type byte (none in the start-up
  // messages) and its length included; empty once the server stops. `got` keeps what
  // arrived beyond it.
  std::string next_pg_message(int client, std::string& got, bool typed) const {
    const std::size_t head = typed ? 5 : 4;
    while (running()) {
      if (got.size() >= head) {
        std::uint32_t length = 0;
        std::memcpy(&length, got.data() + head - 4, sizeof length);
        const std::size_t end = head - 4 + ntohl(length);
        if (got.size() >= end) {
          std::string message = got.substr(0, end);
          got.erase(0, end);
          return message;
        }
      }
      got += drain(client);
    }
    return {};
  }

  static std::string be32(std::size_t v) {
    const auto n = htonl(static_cast<std::uint32_t>(v));
    return std::string(reinterpret_cast<const char*>(&n), sizeof n);
  }

  // A PostgreSQL server's start-up that wants the password in clear text: a request
  // for an encrypted channel (8 bytes, SSL or GSS) is declined with 'N', the start-up
  // message answered with AuthenticationCleartextPassword, the password message with
  // a FATAL ErrorResponse whose message is `answer_`.
  void ask_password(int client) {
    std::string got, message;
    while ((message = next_pg_message(client, got, false)).size() == 8) send_all(client, "N");
    if (message.empty()) return;
    send_all(client, "R" + be32(8) + be32(3));
    if (next_pg_message(client, got, true).empty()) return;
    using namespace std::string_literals;
    const std::string fields = "SFATAL\0VFATAL\0C28P01\0M"s + answer_ + "\0\0"s;
    send_all(client, "E" + be32(4 + fields.size()) + fields);
    hold_until_closed(client);
  }

  // Reads and drops what the client sends, answering nothing, until it closes.
  void hold_until_closed(int client) {
    while (running()) {
      if (!readable(client)) continue;
      char byte = 0;
      if (::recv(client, &byte, 1, 0) <= 0) {
        ++closed_by_client_;
        return;
      }
    }
  }

  // What arrived within 100 ms, or nothing.
  std::string drain(int fd) const {
    if (!readable(fd)) return {};
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
  }

  // Whether the client's first message is a cancel request: length 16, code 80877102.
  // The client of a PostgreSQL server speaks first.
  bool cancel_request_first(int client) const {
    while (running()) {
      if (!readable(client)) continue;
      std::uint32_t head[2] = {};
      if (::recv(client, head, sizeof head, MSG_PEEK | MSG_WAITALL) != static_cast<ssize_t>(sizeof head)) return false;
      return ntohl(head[0]) == 16 && ntohl(head[1]) == 80877102;
    }
    return false;
  }

  void proxy(int client) {
    if (swallowing_ && cancel_request_first(client)) {
      ++cancel_requests_;
      hold_until_closed(client);
      return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = loopback(target_port_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(server);
      return;
    }
    char buffer[16384];
    const auto answer_from = std::chrono::steady_clock::now() + answer_delay_.load();
    while (running()) {
      const bool held = frozen_ || std::chrono::steady_clock::now() < answer_from;
      pollfd p[2] = {{client, POLLIN, 0}, {server, static_cast<short>(held ? 0 : POLLIN), 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      if (p[0].revents != 0) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ++closed_by_client_;
          break;
        }
        ::send(server, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
      if (p[1].revents != 0 && !held && !frozen_) {
        const ssize_t n = ::recv(server, buffer, trickling_ ? 1 : sizeof buffer, 0);
        if (n <= 0) break;
        std::string said(buffer, static_cast<std::size_t>(n));
        if (rewriting_)
          for (auto found = said.find(from_); found != std::string::npos; found = said.find(from_, found + to_.size()))
            said.replace(found, from_.size(), to_);
        ::send(client, said.data(), said.size(), MSG_NOSIGNAL);
        if (trickling_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    ::close(server);
  }

  Mode mode_;
  std::string answer_;
  std::uint16_t target_port_;
  std::chrono::steady_clock::time_point deadline_;
  int capacity_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false}, frozen_{false}, trickling_{false}, rewriting_{false}, request_done_{false},
      swallowing_{false}, accepting_{true}, accept_paused_{false};
  std::atomic<std::chrono::milliseconds> answer_delay_{std::chrono::milliseconds(0)};
  std::vector<int> fillers_;
  std::atomic<int> accepted_{0}, closed_by_client_{0}, cancel_requests_{0};
  std::string request_;
  std::string from_, to_;  // set before rewriting_
  std::thread accepter_;
  std::vector<std::thread> workers_;
};

}  // namespace kvq::market_data::test
