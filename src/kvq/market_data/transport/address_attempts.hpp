#pragma once
// Connecting to a database host with several addresses: the addresses are raced
// until one reaches a server, never the servers against each other, and each address
// has `connect-timeout` of its own, in one piece from its start, as libpq gives its
// `connect_timeout` to each address. The first address is tried at once. While no
// attempt under way has been accepted (its connection is not yet made: nobody may be
// there), the next address is started beside them `kAttemptDelay` after the one
// before, or at once when one fails without the server saying a word (a refused
// connection, or one accepted and closed at once) or runs out of its time. Once an
// attempt has been accepted (a server is there, merely slow to log in), no further
// address starts while it runs. At most `kMaxAttemptsInFlight` attempts are under
// way; the next address waits until one of them ends. An attempt is never cut short
// to make room: a handshake that takes its server seconds (a distant or loaded path,
// a first packet lost and sent again) completes within the address's own time. An
// attempt that has not connected (logging in included) within `connect-timeout` is
// given up, accepted or not, and the next address follows at once; the first to
// connect is the connection; the others are closed. A server that answered and then
// failed the attempt (a refused login, say) ends the connect with its error once no
// attempt started before it is still under way (one of those may still log in); no
// further address starts meanwhile.
//
// Over n addresses nobody answers the connect takes about
// ⌈n / `kMaxAttemptsInFlight`⌉ × `connect-timeout`, never more than libpq's
// n × `connect-timeout` of trying them one by one; over n silent servers, each taken
// in turn, n × `connect-timeout`; the call's `call-timeout` bounds it all, and the
// failure at that bound counts what became of the addresses.
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/network_wait.hpp"

namespace kvq::market_data {

// How long an attempt not yet accepted has to itself before the host's next address
// is tried beside it.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// The attempts one connect keeps under way at most, its sockets included: callers
// that meet unanswering addresses together hold that many sockets each at most,
// whatever the number of addresses.
inline constexpr std::size_t kMaxAttemptsInFlight = 8;

// One client's connection attempt to one address, driven without blocking.
class AddressAttempt {
 public:
  enum class State : std::uint8_t { Waiting, Connected, Failed };
  virtual ~AddressAttempt() = default;
  virtual State state() const = 0;
  // While Waiting: the socket and the events (poll's) the attempt waits for.
  virtual int socket() const = 0;
  virtual short events() const = 0;
  // While Waiting: whether its connection was made (a server is there, however slow).
  virtual bool accepted() const = 0;
  // While Waiting, once its socket is ready: goes on to its next wait or its end.
  virtual void resume() = 0;
  // Once Failed: why, as the client says it.
  virtual ErrorChain failure() const = 0;
};

// Whether the connection of socket `fd` was made: a connection still being made, or
// none, has no peer. What the clients' attempts answer for `accepted`.
bool connection_made(int fd);

// Starts the attempt on the host's address number `index`; an error ends the connect
// (the client could not even begin, out of memory).
using AttemptStart = std::function<std::expected<std::unique_ptr<AddressAttempt>, ErrorChain>(std::size_t index)>;

// What a connect learns from outside itself: the time, which of its attempts' sockets
// are ready, and whether a server has sent a byte on one. The system's by default; a
// test's own clock and script in the tests of the race's schedule.
class AttemptWatch {
 public:
  using Clock = CallDeadline::Clock;
  virtual ~AttemptWatch() = default;
  virtual Clock::time_point now() const = 0;
  // Waits until one of `sockets` is ready (its `revents` set), `until` passes, the
  // call's deadline passes or the task is cancelled. A wait the system refuses ends
  // Ready with `refused` set to its reason (an errno).
  virtual WaitEnd wait(std::span<pollfd> sockets, Clock::time_point until, const CallDeadline& call, int& refused) = 0;
  // Whether the server has sent a byte on `fd` that waits to be read (not an end of
  // the connection), looked at before the client reads it.
  virtual bool server_spoke(int fd) const = 0;
};

// The steady clock, poll and a look at the socket's queue.
AttemptWatch& system_attempt_watch();

// The attempt that connected first, of `count` addresses started by `start`, each
// given `connect.limit` (the session's connect-timeout). It fails with the error of a
// server that answered and then failed the attempt (as above), with the last
// attempt's failure once every address has failed (when that one ran out of time, the
// time-out named by `connect`, saying how many of the addresses did: "timed out after
// 5 s connecting to each of its 16 addresses"), at the call's deadline with the
// call's time-out followed by what became of the addresses ("of its 16 addresses, 3
// timed out after 5 s connecting (setting `connect-timeout`), 8 were still being
// tried, 5 were left untried"; clauses of none left out), and with
// "{service}: could not wait for the connection: {reason}" when the system refuses the
// wait itself. A cancelled task leaves by TaskCancelled.
std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> connect_first_address(
    std::size_t count, const AttemptStart& start, const ServiceName& service, const WaitBound& connect,
    const CallDeadline& call, AttemptWatch& watch = system_attempt_watch());

}  // namespace kvq::market_data
