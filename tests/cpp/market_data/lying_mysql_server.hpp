/*
 * Runs a scripted server on one background thread: the constructor opens a listener on a port the
 * kernel picks and starts the thread, which greets a client, reads one login packet, then answers
 * commands one by one until the client quits or disconnects or the server stops. Clients are
 * served in turn, so a second connection waits until the first has ended. Answers are built as
 * byte strings and framed by `packet`. The destructor raises a stop flag that the thread checks
 * between its short waits, then joins it.
 */
#pragma once
// A MySQL-protocol stand-in on 127.0.0.1 that speaks just enough of the protocol for the
// client to log in, answers every command and query with OK (no rows), and `kLyingQuery`
// with a result whose column count lies: it announces three columns and describes one.
// A slow one answers each query `answer_delay` after it arrived; a refusing one answers
// every login with an error packet (1045, "Access denied") whose message is `refusal`.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace kvq::market_data::test {

class LyingMySqlServer {
 public:
  static constexpr std::string_view kLyingQuery = "SELECT a FROM t";

  // A present but empty `refusal` still refuses logins, since the optional is tested and not its
  // text.
  explicit LyingMySqlServer(std::chrono::milliseconds answer_delay = {},
                            std::optional<std::string> refusal = std::nullopt)
      : answer_delay_(answer_delay), refusal_(std::move(refusal)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    (void)::listen(listener_, 4);
    socklen_t size = sizeof at;
    (void)::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LyingMySqlServer() {
    // Joining before the close keeps the thread from polling a closed descriptor. The wait can
    // last one 100 ms poll, or a whole `answer_delay_` if a query is in hand.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  LyingMySqlServer(const LyingMySqlServer&) = delete;
  LyingMySqlServer& operator=(const LyingMySqlServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  // The length takes three bytes, lowest first: seven bytes of payload with sequence 2 start 07 00
  // 00 02. A payload must stay below 2^24 bytes.
  static std::string packet(std::uint8_t sequence, std::string_view payload) {
    const auto n = payload.size();
    std::string out{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff), static_cast<char>(n >> 16),
                    static_cast<char>(sequence)};
    return out + std::string(payload);
  }
  static std::string text(std::string_view s) { return static_cast<char>(s.size()) + std::string(s); }
  static std::string two(std::uint16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }

  static std::string greeting() {
    constexpr std::uint32_t caps = 1 | 4 | 8 | 512 | 8192 | 32768 | (1u << 19);  // 4.1 protocol, plugin auth
    using namespace std::string_literals;
    // The 0x15 is 21, the length of the login challenge: 8 bytes, then 12, then a closing zero.
    // The `s` suffixes keep the zero bytes inside the literals.
    return "\x0a"s + "10.11.0-lying"s + '\0' + "\x01\0\0\0"s + "abcdefgh"s + '\0' + two(caps & 0xffff) + "\x21"s +
           two(2) + two(caps >> 16) + "\x15"s + std::string(10, '\0') + "ijklmnopqrst"s + '\0' +
           "mysql_native_password"s + '\0';
  }
  // The length is given because the text starts with a zero byte and would otherwise be empty.
  static std::string ok(std::uint8_t sequence) { return packet(sequence, std::string("\0\0\0\x02\0\0\0", 7)); }
  static std::string column(std::string_view name) {
    using namespace std::string_literals;
    // The 0x0c counts the 12 bytes after it: 2 + 4 + 1 + 2 + 3.
    return text("def") + text("") + text("t") + text("t") + text(name) + text(name) + "\x0c"s + two(33) +
           "\xff\0\0\0"s + "\xfd"s + two(0) + "\0\0\0"s;
  }
  static std::string lying_result() {
    const std::string eof("\xfe\0\0\x02\0", 5);
    // The count says 3, yet the end marker follows the first definition. Sequence numbers run on
    // correctly, so the count is the only lie.
    return packet(1, "\x03") + packet(2, column("a")) + packet(3, eof) + packet(4, text("x")) + packet(5, eof);
  }

  // True also when the peer hung up, which the `recv` that follows then reports; a timeout lets
  // the caller look at `stop_` again.
  bool readable(int fd) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;
  }
  // The next packet's payload, or nothing once the client is gone or the server stops;
  // `got` keeps what arrived beyond it.
  std::optional<std::string> next_packet(int client, std::string& got) const {
    while (!stop_) {
      const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(got[i])); };
      if (got.size() >= 4) {
        const std::size_t end = 4 + (byte(0) | byte(1) << 8 | byte(2) << 16);
        if (got.size() >= end) {
          std::string payload = got.substr(4, end - 4);
          got.erase(0, end);
          return payload;
        }
      }
      if (!readable(client)) continue;
      char buffer[4096];
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  void send_all(int client, const std::string& bytes) const {
    ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void serve() {
    using namespace std::string_literals;
    while (!stop_) {
      if (!readable(listener_)) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      send_all(client, packet(0, greeting()));
      std::string got;
      const bool login = next_packet(client, got).has_value();
      if (login && refusal_) {
        send_all(client, packet(2, "\xff"s + two(1045) + "#28000"s + *refusal_));
        ::close(client);
        continue;
      }
      if (login) send_all(client, ok(2));  // any login
      // Without a login this ends at once, as the client is gone or the server is stopping.
      while (auto command = next_packet(client, got)) {
        const bool query = !command->empty() && (*command)[0] == '\x03';
        if (query) std::this_thread::sleep_for(answer_delay_);
        if (query && command->substr(1) == kLyingQuery)
          send_all(client, lying_result());
        else if (!command->empty() && (*command)[0] == '\x01')
          break;  // quit
        else
          send_all(client, ok(1));
      }
      ::close(client);
    }
  }

  std::chrono::milliseconds answer_delay_;
  std::optional<std::string> refusal_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kvq::market_data::test
