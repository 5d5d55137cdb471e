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
#include <unordered_map>
#include <utility>

#include "kvq/base/per_process.hpp"
#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/transport/client_exit_gate.hpp"
#include "kvq/market_data/transport/hosts_file.hpp"

namespace kvq::market_data {
namespace {

// One look-up, shared by the thread that makes it and the callers that wait on it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::expected<std::vector<std::string>, std::string> addresses;  // or why there are none
  bool holds_slot = false;                                         // one of the kMaxLookupsInFlight, until it ends
};

// The look-ups under way, by host name.
struct LookupsUnderWay {
  std::mutex mutex;
  std::condition_variable slot_freed;
  std::unordered_map<std::string, std::shared_ptr<Lookup>> by_host;
  std::size_t slots_held = 0;
};

// This process's look-ups: a forked child has none of its parent's look-up threads
// (and perhaps a lock held by one), so it starts with none under way. The holder is
// made as the library is loaded, not at a first use that a fork could catch half
// done, and never destroyed: a look-up thread may end after the process began to exit.
constinit LifelongPerProcess<LookupsUnderWay> lookups_of_process;

LookupsUnderWay& under_way() { return lookups_of_process.get(); }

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

// Looks `host` up on a thread of its own, which leaves the registry when it is done.
void start_lookup(const std::string& host, const std::shared_ptr<Lookup>& lookup) {
  std::thread([lookup, host] {
    auto addresses = [&]() -> std::expected<std::vector<std::string>, std::string> {
      try {
        return resolve(host);
      } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(::gai_strerror(EAI_MEMORY)));
      }
    }();
    {
      const std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->done = true;
      lookup->finished.notify_all();
    }
    LookupsUnderWay& lookups = under_way();
    const std::lock_guard lock(lookups.mutex);
    if (const auto at = lookups.by_host.find(host); at != lookups.by_host.end() && at->second == lookup)
      lookups.by_host.erase(at);
    if (lookup->holds_slot) {
      --lookups.slots_held;
      lookups.slot_freed.notify_all();
    }
  }).detach();
}

// The look-up of `host` under way, or one started for it: at once for a name that needs
// no name server (`local`), otherwise once fewer than kMaxLookupsInFlight others hold
// a slot, waited for within the caller's bounds; why none can be had.
std::expected<std::shared_ptr<Lookup>, ErrorChain> join_lookup(const std::string& host, bool local,
                                                               const ServiceName& service, const WaitBound& connect,
                                                               CallDeadline::Clock::time_point until,
                                                               const CallDeadline& call) {
  LookupsUnderWay& lookups = under_way();
  std::unique_lock lock(lookups.mutex);
  const auto startable = [&] {
    return local || lookups.slots_held < kMaxLookupsInFlight || lookups.by_host.contains(host);
  };
  if (!startable()) {
    const WaitEnd end = wait_until_arrived(
        [&](std::chrono::milliseconds slice) { return lookups.slot_freed.wait_for(lock, slice, startable); }, until,
        call);
    if (end == WaitEnd::Cancelled) throw TaskCancelled();
    if (end != WaitEnd::Ready)
      return std::unexpected(wait_error(end, service, connect, call)
                                 .caused_by(fmt::format("no look-up slot came free: {} other host names are being "
                                                        "looked up, the most at once; the name server may not be "
                                                        "answering",
                                                        lookups.slots_held)));
  }
  const auto failed = [&](std::string why) {
    return ErrorChain(fmt::format("{}: could not look the host name up: {}", service_text(service), why));
  };
  if (const auto at = lookups.by_host.find(host); at != lookups.by_host.end()) return at->second;
  std::shared_ptr<Lookup> lookup;
  try {
    lookup = std::make_shared<Lookup>();
    lookups.by_host.emplace(host, lookup);
  } catch (const std::bad_alloc&) {
    return std::unexpected(failed(::gai_strerror(EAI_MEMORY)));
  }
  lookup->holds_slot = !local;
  try {
    start_lookup(host, lookup);
  } catch (const std::exception& e) {  // no thread to look it up on
    lookups.by_host.erase(host);
    return std::unexpected(failed(e.what()));
  }
  if (lookup->holds_slot) ++lookups.slots_held;
  return lookup;
}

std::expected<std::vector<std::string>, ErrorChain> addresses_of(const ServiceName& service, const WaitBound& connect,
                                                                 CallDeadline::Clock::time_point until,
                                                                 const CallDeadline& call) {
  const std::string host(service.host);
  if (ip_literal(host)) return std::vector<std::string>{host};
  if (host.find(',') != std::string::npos)
    return std::unexpected(ErrorChain(fmt::format(
        "{}: could not resolve the host name: `host` is one name or address, not a list", service_text(service))));
  const bool listed = hosts_file_lists(host);
  // `localhost` is this machine's loopback wherever no hosts file says otherwise: no
  // name server is asked for it.
  if (!listed && same_host_name(host, "localhost")) return std::vector<std::string>{"127.0.0.1", "::1"};
  auto joined = join_lookup(host, listed, service, connect, until, call);
  if (!joined) return std::unexpected(std::move(joined.error()));
  const std::shared_ptr<Lookup> lookup = std::move(*joined);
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
  return *lookup->addresses;  // a copy: other callers may share the look-up
}

}  // namespace

std::expected<std::vector<std::string>, ErrorChain> look_up_host(const ServiceName& service, const WaitBound& connect,
                                                                 CallDeadline::Clock::time_point until,
                                                                 const CallDeadline& call) {
  // A look-up calls no client library, and its waits hold the look-ups' lock, which
  // other callers wait for: the whole of it is outside the clients, so that no thread
  // is kept at exit with that lock.
  std::expected<std::vector<std::string>, ErrorChain> found;
  outside_clients([&] { found = addresses_of(service, connect, until, call); });
  return found;
}

}  // namespace kvq::market_data
