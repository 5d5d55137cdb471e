#pragma once
// Runs part of a test in a forked child that looks host names up otherwise than the
// system does, through the system's own resolver: the child gets a mount namespace of
// its own, in which a file of the test's is mounted over /etc/hosts or
// /etc/resolv.conf. Only the child sees it; every mount of its namespace is made
// private before anything is mounted. Where the system lets no process have
// namespaces of its own (a container without the right), the test is skipped.
//
// `with_hosts_file`: names come from the given hosts file; the child keeps the
// system's network, so the test services are reachable.
// `with_silent_name_server`: the child also gets a network of its own, where a name
// server on its loopback reads every query and drops it, except those for names
// under `missing.test`, which it answers with "no such name"; a hosts file of the
// test's may be mounted beside it.
// `with_hosts_pipe`: /etc/hosts is a named pipe no one writes to.
// `with_slow_name_server`: the same network, where the name server answers every
// query after a delay, each name with the address 127.0.0.1 (and no IPv6 address).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/forked_child.hpp"

// Skips the test where the system lets no process look names up its own way; under
// CI, which runs as root with namespaces to hand, that is a failure.
#define KVQ_REQUIRE_OWN_NAME_SERVICE(ran)                                                                 \
  do {                                                                                                    \
    if (!(ran)) {                                                                                         \
      if (std::getenv("CI") != nullptr) FAIL() << "no name service of the test's own: " << (ran).error(); \
      GTEST_SKIP() << "the system lets no process look names up its own way: " << (ran).error();          \
    }                                                                                                     \
  } while (false)

namespace kvq::market_data::test {

namespace name_service_detail {

// Leads what the child reports when it could not set itself up.
inline constexpr char kUnsupported = '\x01';

inline std::atomic<int> received_queries{0};

inline std::string failed(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Namespaces of the child's own: as root directly; otherwise inside a user namespace
// of its own, in which this user is root.
inline std::optional<std::string> enter_namespaces(int kinds) {
  if (::unshare(kinds) == 0) return std::nullopt;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | kinds) != 0) return failed("no namespaces of its own");
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  return std::nullopt;
}

// Mounts a file holding `content` over `target`, in the child's namespace only.
inline std::optional<std::string> mount_file(const char* target, std::string_view content) {
  char path[] = "/tmp/kvq-name-service-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return failed("no file to mount");
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  const bool mounted = written && ::mount(path, target, nullptr, MS_BIND, nullptr) == 0;
  std::optional<std::string> failure = mounted ? std::nullopt : std::optional(failed(target));
  ::unlink(path);
  return failure;
}

// A new network has its loopback down.
inline std::optional<std::string> loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return up ? std::nullopt : std::optional(failed("no loopback"));
}

// A datagram socket bound to 127.0.0.1:53, the name server's place; -1 when it cannot be had.
inline int bound_name_server_socket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A name server on 127.0.0.1:53 that drops every query but those for names under
// `missing.test`, which get "no such name".
inline std::optional<std::string> start_silent_name_server() {
  const int fd = bound_name_server_socket();
  if (fd < 0) return failed("no name server");
  std::thread([fd] {
    constexpr std::string_view kMissing("\x07missing\x04test\x00", 14);
    for (std::array<char, 512> query{};;) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = ::recvfrom(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 12) continue;
      ++received_queries;
      if (std::string_view(query.data() + 12, static_cast<std::size_t>(n) - 12).find(kMissing) ==
          std::string_view::npos)
        continue;
      query[2] = static_cast<char>(query[2] | 0x80);        // an answer
      query[3] = static_cast<char>((query[3] & 0xF0) | 3);  // no such name
      ::sendto(fd, query.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }).detach();
  return std::nullopt;
}

// A name server on 127.0.0.1:53 that answers every query after `delay`: an address
// query (A) with 127.0.0.1, any other with no record.
inline std::optional<std::string> start_slow_name_server(std::chrono::milliseconds delay) {
  const int fd = bound_name_server_socket();
  if (fd < 0) return failed("no name server");
  std::thread([fd, delay] {
    for (std::array<unsigned char, 512> query{};;) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = ::recvfrom(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 12) continue;
      ++received_queries;
      // The question ends after its name's labels and its type and class.
      std::size_t end = 12;
      while (end < static_cast<std::size_t>(n) && query[end] != 0) end += query[end] + 1u;
      end += 5;
      if (end > static_cast<std::size_t>(n)) continue;
      const bool address = query[end - 4] == 0 && query[end - 3] == 1;
      std::string answer(reinterpret_cast<const char*>(query.data()), end);
      answer[2] = static_cast<char>(answer[2] | 0x80);  // an answer, recursion done
      answer[3] = static_cast<char>(0x80);
      answer.replace(6, 6, std::string{0, static_cast<char>(address ? 1 : 0), 0, 0, 0, 0});
      if (address) answer += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x01", 16);
      std::thread([fd, delay, answer, from, size] {
        std::this_thread::sleep_for(delay);
        ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), size);
      }).detach();
    }
  }).detach();
  return std::nullopt;
}

// The child's own network, with a name server started by `start`, asked once for up
// to 30 s; and /etc/hosts holding `hosts`, when given.
inline std::optional<std::string> own_name_service(const std::function<std::optional<std::string>()>& start,
                                                   std::optional<std::string_view> hosts) {
  if (auto failure = loopback_up()) return failure;
  if (auto failure = start()) return failure;
  if (hosts)
    if (auto failure = mount_file("/etc/hosts", *hosts)) return failure;
  // One try of the longest time the resolver allows: a look-up that is waited for
  // takes 30 s.
  return mount_file("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
}

inline std::expected<std::string, std::string> run(int kinds, const std::function<std::optional<std::string>()>& setup,
                                                   const std::function<std::string()>& body) {
  std::string out = kvq::test::run_in_forked_child([&] {
    if (auto failure = enter_namespaces(kinds)) return kUnsupported + *failure;
    // Nothing mounted from here on may reach the system's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return kUnsupported + failed("no private mounts");
    if (auto failure = setup()) return kUnsupported + *failure;
    return body();
  });
  if (out.starts_with(kUnsupported)) return std::unexpected(out.substr(1));
  return out;
}

}  // namespace name_service_detail

// What `body` returned in a child whose /etc/hosts holds `hosts`; the reason the
// child could not be made so, unexpected.
inline std::expected<std::string, std::string> with_hosts_file(std::string_view hosts,
                                                               const std::function<std::string()>& body) {
  return name_service_detail::run(
      CLONE_NEWNS, [hosts] { return name_service_detail::mount_file("/etc/hosts", hosts); }, body);
}

// What `body` returned in a child whose /etc/hosts is a named pipe that no one writes
// to, as a hosts file replaced by mistake: opening it to read waits for a writer.
inline std::expected<std::string, std::string> with_hosts_pipe(const std::function<std::string()>& body) {
  return name_service_detail::run(
      CLONE_NEWNS,
      [] -> std::optional<std::string> {
        char dir[] = "/tmp/kvq-hosts-pipe-XXXXXX";
        if (::mkdtemp(dir) == nullptr) return name_service_detail::failed("no directory for the pipe");
        const std::string pipe = std::string(dir) + "/hosts";
        const bool mounted =
            ::mkfifo(pipe.c_str(), 0644) == 0 && ::mount(pipe.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
        std::optional<std::string> failure =
            mounted ? std::nullopt : std::optional(name_service_detail::failed("no pipe over /etc/hosts"));
        ::unlink(pipe.c_str());
        ::rmdir(dir);
        return failure;
      },
      body);
}

// What `body` returned in a child whose name server never answers (see above), with
// /etc/hosts holding `hosts` when given.
inline std::expected<std::string, std::string> with_silent_name_server(
    const std::function<std::string()>& body, std::optional<std::string_view> hosts = std::nullopt) {
  using namespace name_service_detail;
  return run(CLONE_NEWNS | CLONE_NEWNET, [hosts] { return own_name_service(start_silent_name_server, hosts); }, body);
}

// What `body` returned in a child whose name server answers every name after `delay`
// (see above).
inline std::expected<std::string, std::string> with_slow_name_server(std::chrono::milliseconds delay,
                                                                     const std::function<std::string()>& body) {
  using namespace name_service_detail;
  return run(
      CLONE_NEWNS | CLONE_NEWNET,
      [delay] { return own_name_service([delay] { return start_slow_name_server(delay); }, std::nullopt); }, body);
}

// In a child of `with_silent_name_server`: the queries its name server has received.
inline int queries_received() { return name_service_detail::received_queries.load(); }

}  // namespace kvq::market_data::test
