#include "kvq/market_data/transport/host_lookup.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kvq/market_data/transport/task_control.hpp"

namespace kvq::market_data {
namespace {

// One look-up, shared by the thread that makes it and the task that may stop waiting.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::expected<std::vector<std::string>, std::string> addresses;  // or why there are none
};

std::expected<std::vector<std::string>, std::string> resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); status != 0) {
    if (status == EAI_SYSTEM) return std::unexpected(std::error_code(errno, std::system_category()).message());
    return std::unexpected(std::string(::gai_strerror(status)));
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      addresses.emplace_back(text);
  }
  if (addresses.empty()) return std::unexpected(std::string("no address"));
  return addresses;
}

bool ip_literal(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

}  // namespace

std::expected<std::vector<std::string>, ErrorChain> look_up_host(const ServiceName& service, const WaitBound& connect,
                                                                 CallDeadline::Clock::time_point until,
                                                                 const CallDeadline& call) {
  const std::string host(service.host);
  if (ip_literal(host)) return std::vector<std::string>{host};
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host] {
      auto addresses = [&]() -> std::expected<std::vector<std::string>, std::string> {
        try {
          return resolve(host);
        } catch (const std::bad_alloc&) {
          return std::unexpected(std::string(::gai_strerror(EAI_MEMORY)));
        }
      }();
      const std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->done = true;
      lookup->finished.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(
        ErrorChain(fmt::format("{}: could not look the host name up: {}", service_text(service), e.what())));
  }
  std::unique_lock lock(lookup->mutex);
  const WaitEnd end = wait_until_arrived(
      [&](std::chrono::milliseconds slice) {
        return lookup->finished.wait_for(lock, slice, [&] { return lookup->done; });
      },
      until, call);
  if (end == WaitEnd::Cancelled) throw TaskCancelled();
  if (end != WaitEnd::Ready) return std::unexpected(wait_error(end, service, connect, call));
  if (!lookup->addresses)
    return std::unexpected(ErrorChain(
        fmt::format("{}: could not resolve the host name: {}", service_text(service), lookup->addresses.error())));
  return std::move(*lookup->addresses);
}

}  // namespace kvq::market_data
