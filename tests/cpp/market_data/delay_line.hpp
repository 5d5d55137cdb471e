#pragma once
// A network of a forked child's own in which one address's TCP handshake takes as
// long as the test says, from every SYN, as on a distant or loaded path, and every
// other address never answers. To be started in a child that has a network namespace
// of its own (name_service_child.hpp's `enter_namespaces`), before it starts threads.
//
// The child's connections to the host's addresses (`delay_line_address`, in
// 198.18.0.0/15, a range no network routes) leave through a TUN device, where the
// delay line reads every packet. Those to the silent addresses it drops. Those to the
// slow one it reflects, their source and destination swapped (which leaves both
// checksums as they were), to a listener of the child's own, and the listener's
// answers back the same way, each SYN-ACK held for the handshake's time. The listener
// relays each connection it takes to a test server on the machine's loopback, from a
// thread put back into the network the child was forked from. No packet leaves the
// child's network.
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvq::market_data::test {

// The port every address of the host serves on: outside the range of the ports the
// system picks for a client's end, so that a packet's direction shows in its ports.
inline constexpr std::uint16_t kDelayLinePort = 15432;

// The host's address number `index`.
inline std::string delay_line_address(std::size_t index) { return fmt::format("198.18.1.{}", index + 2); }

class DelayLine {
 public:
  // Starts the delay line for address number `slow`, whose SYN-ACKs arrive
  // `handshake` late, relaying to 127.0.0.1:`target_port` of the network of the
  // child's parent; why it could not, otherwise.
  std::optional<std::string> start(std::size_t slow, std::chrono::milliseconds handshake, std::uint16_t target_port) {
    slow_ = inet_addr(delay_line_address(slow).c_str());
    handshake_ = handshake;
    target_port_ = target_port;
    const std::string parent = fmt::format("/proc/{}/ns/net", ::getppid());
    parent_network_ = ::open(parent.c_str(), O_RDONLY | O_CLOEXEC);
    if (parent_network_ < 0) return failure("no handle on the parent's network");
    if (auto failed = open_tun()) return failed;
    if (auto failed = listen()) return failed;
    std::thread([this] { reflect(); }).detach();
    std::thread([this] { send_held(); }).detach();
    std::thread([this] { relay(); }).detach();
    return std::nullopt;
  }

  // The connections the child started to the slow address: its SYNs from as many ports.
  std::size_t attempts_at_slow_address() const {
    const std::lock_guard lock(mutex_);
    return client_ports_.size();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    std::vector<unsigned char> packet;
  };

  static std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

  // The device, its own address 198.18.0.1 and the route to the range through it.
  std::optional<std::string> open_tun() {
    tun_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strcpy(request.ifr_name, "kvqdelay");
    if (tun_ < 0 || ::ioctl(tun_, TUNSETIFF, &request) != 0) return failure("no TUN device");
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto set = [&](unsigned long what, const char* address) {
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = inet_addr(address);
      std::memcpy(&request.ifr_addr, &at, sizeof at);
      return ::ioctl(control, what, &request) == 0;
    };
    bool up = set(SIOCSIFADDR, "198.18.0.1") && set(SIOCSIFNETMASK, "255.254.0.0") &&
              ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    ::close(control);
    return up ? std::nullopt : std::optional(failure("no address on the TUN device"));
  }

  std::optional<std::string> listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kDelayLinePort);
    at.sin_addr.s_addr = inet_addr("198.18.0.1");
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 64) != 0)
      return failure("no listener");
    return std::nullopt;
  }

  // Every packet the child sends into the range: dropped, reflected at once, or held.
  void reflect() {
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
      const ssize_t n = ::read(tun_, buffer.data(), buffer.size());
      if (n < 40 || (buffer[0] >> 4) != 4 || buffer[9] != IPPROTO_TCP) continue;  // IPv4 TCP only
      const std::size_t header = (buffer[0] & 0x0F) * 4u;
      if (static_cast<std::size_t>(n) < header + 20) continue;
      in_addr_t destination = 0;
      std::memcpy(&destination, &buffer[16], 4);
      if (destination != slow_) continue;  // a silent address
      const std::uint16_t source_port = static_cast<std::uint16_t>(buffer[header] << 8 | buffer[header + 1]);
      const unsigned char flags = buffer[header + 13];
      const bool syn = (flags & 0x02) != 0, ack = (flags & 0x10) != 0;
      std::array<unsigned char, 4> source{};
      std::memcpy(source.data(), &buffer[12], 4);
      std::memcpy(&buffer[12], &buffer[16], 4);
      std::memcpy(&buffer[16], source.data(), 4);
      std::vector<unsigned char> packet(buffer.begin(), buffer.begin() + n);
      const bool from_listener = source_port == kDelayLinePort;
      const std::lock_guard lock(mutex_);
      if (!from_listener && syn && !ack) client_ports_.insert(source_port);
      if (from_listener && syn && ack) {
        held_.push_back(Held{Clock::now() + handshake_, std::move(packet)});
        held_changed_.notify_all();
      } else {
        (void)!::write(tun_, packet.data(), packet.size());
      }
    }
  }

  // The held SYN-ACKs, each once its time has come (all are held alike: in order).
  void send_held() {
    std::unique_lock lock(mutex_);
    for (;;) {
      held_changed_.wait(lock, [&] { return !held_.empty(); });
      const Clock::time_point due = held_.front().due;
      while (Clock::now() < due) held_changed_.wait_until(lock, due);
      (void)!::write(tun_, held_.front().packet.data(), held_.front().packet.size());
      held_.pop_front();
    }
  }

  // Each connection the listener takes, relayed to the test server.
  void relay() {
    if (::setns(parent_network_, CLONE_NEWNET) != 0) return;  // the child then never connects
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::thread([this, client] { carry(client); }).detach();
    }
  }

  void carry(int client) const {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(target_port_);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
      std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
      std::array<char, 16384> chunk{};
      for (bool open = true; open && ::poll(ends.data(), ends.size(), 60000) > 0;) {
        for (std::size_t i = 0; i < 2 && open; ++i) {
          if (ends[i].revents == 0) continue;
          const ssize_t n = ::recv(ends[i].fd, chunk.data(), chunk.size(), 0);
          open = n > 0 && ::send(ends[1 - i].fd, chunk.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  in_addr_t slow_ = 0;
  std::chrono::milliseconds handshake_{};
  std::uint16_t target_port_ = 0;
  int parent_network_ = -1, tun_ = -1, listener_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable held_changed_;
  std::deque<Held> held_;
  std::set<std::uint16_t> client_ports_;
};

}  // namespace kvq::market_data::test
