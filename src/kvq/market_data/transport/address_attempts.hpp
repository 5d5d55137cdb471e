#pragma once
// Connecting to a database host with several addresses the way the field's clients
// do: each address gets the whole time left of the connect, and a silent one does not
// hold up the others. The first address is tried at once; each next one is started
// `kAttemptDelay` after the one before (sooner when the time left would not start
// every address at that pace), or at once when every attempt under way has failed
// without the server saying a word (a refused connection, or one accepted and closed
// at once). Earlier attempts stay open meanwhile, and the first to finish connecting
// (logging in included) is the connection; the others are closed. A server that
// answered and then failed the attempt (a refused login, say) ends the connect with
// its error, as it would end it at any address.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/network_wait.hpp"

namespace kvq::market_data {

// How long an attempt has to itself before the host's next address is tried beside it.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// One client's connection attempt to one address, driven without blocking.
class AddressAttempt {
 public:
  enum class State : std::uint8_t { Waiting, Connected, Failed };
  virtual ~AddressAttempt() = default;
  virtual State state() const = 0;
  // While Waiting: the socket and the events (poll's) the attempt waits for.
  virtual int socket() const = 0;
  virtual short events() const = 0;
  // While Waiting, once its socket is ready: goes on to its next wait or its end.
  virtual void resume() = 0;
  // Once Failed: why, as the client says it.
  virtual ErrorChain failure() const = 0;
};

// Starts the attempt on the host's address number `index`; an error ends the connect
// (the client could not even begin, out of memory).
using AttemptStart = std::function<std::expected<std::unique_ptr<AddressAttempt>, ErrorChain>(std::size_t index)>;

// The attempt that connected first, of `count` addresses started by `start`. It fails
// with the error of a server that answered and then failed the attempt, with the last
// attempt's failure once every address has failed, at `until` with the time-out named
// by `connect` (the session's connect-timeout), at the call's deadline with the call's
// time-out. A cancelled task leaves by TaskCancelled.
std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> connect_first_address(
    std::size_t count, const AttemptStart& start, const ServiceName& service, const WaitBound& connect,
    CallDeadline::Clock::time_point until, const CallDeadline& call);

}  // namespace kvq::market_data
