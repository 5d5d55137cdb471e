#pragma once
// Connecting to a database host with several addresses: the addresses are raced
// until one reaches a server, never the servers against each other, and each address
// has `connect-timeout` of its own, as libpq gives its `connect_timeout` to each
// address. The first address is tried at once. While no attempt under way has been
// accepted (its connection is not yet made: nobody may be there), the next address is
// started beside them `kAttemptDelay` after the one before, or at once when one fails
// without the server saying a word (a refused connection, or one accepted and closed
// at once). Once an attempt has been accepted (a server is there, merely slow to log
// in), no further address starts while it runs. At most `kMaxAttemptsInFlight`
// attempts are under way; when the next is due with that many (none accepted, then),
// the oldest is set aside for it once it has been under way `kAttemptKeptAtLeast`, and
// the next waits until then. An attempt set aside is not over: once every address has
// started, the addresses set aside start again in turn, at the same pace and under
// the same cap, each with what it has left of its `connect-timeout`, so no address
// that would answer in time is lost for room (a handshake whose packets were lost
// completes on the attempt started again). An attempt that has not connected (logging
// in included) within what it has of `connect-timeout` is given up, accepted or not,
// and the next address follows at once; the first to connect is the connection; the
// others are closed. A server that answered and then failed the attempt (a refused
// login, say) ends the connect with its error once no attempt started before it is
// still under way (one of those may still log in); no further address starts
// meanwhile.
//
// Each address has its whole `connect-timeout` in all: over n addresses nobody
// answers the connect takes about n × `connect-timeout` / `kMaxAttemptsInFlight`, at
// least (n − 1) × `kAttemptDelay` plus `connect-timeout`; over n silent servers, each
// taken in turn, n × `connect-timeout`; the call's `call-timeout` bounds it all, and
// the failure at that bound counts what became of the addresses.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/network_wait.hpp"

namespace kvq::market_data {

// How long an attempt not yet accepted has to itself before the host's next address
// is tried beside it.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// How long an attempt not yet accepted is kept before it may be given up to make room
// for the next address: longer than a handshake whose first packet was lost takes to
// be sent again (1 s) and answered.
inline constexpr std::chrono::milliseconds kAttemptKeptAtLeast{2000};

// The attempts one connect keeps under way at most: as many as start at the usual
// pace while the oldest is kept, so that addresses nobody answers never slow the pace;
// callers that meet unanswering addresses together hold that many sockets each at
// most, whatever the number of addresses.
inline constexpr std::size_t kMaxAttemptsInFlight = kAttemptKeptAtLeast / kAttemptDelay;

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

// The attempt that connected first, of `count` addresses started by `start` (an
// address set aside is started again by it), each given `connect.limit` (the
// session's connect-timeout) in all. It fails with the error of a server that
// answered and then failed the attempt (as above), with the last attempt's failure
// once every address has failed (when that one ran out of time, the time-out named by
// `connect`, saying how many of the addresses did: "timed out after 5 s connecting to
// each of its 16 addresses"), at the call's deadline with the call's time-out followed
// by what became of the addresses ("of its 16 addresses, 3 timed out after 5 s
// connecting (setting `connect-timeout`), 8 were still being tried, 5 were left
// untried"; clauses of none left out), and with
// "{service}: could not wait for the connection: {reason}" when the system refuses the
// wait itself. A cancelled task leaves by TaskCancelled.
std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> connect_first_address(std::size_t count,
                                                                                 const AttemptStart& start,
                                                                                 const ServiceName& service,
                                                                                 const WaitBound& connect,
                                                                                 const CallDeadline& call);

}  // namespace kvq::market_data
