#pragma once
// Looking a database server's host name up within the bounds of connecting and of the
// call. The system's resolver can be given neither a deadline nor a cancellation, and
// name servers that drop every query keep it for their own time-outs (tens of
// seconds) while the database clients would wait for it on the task's worker. So the
// look-up runs on a thread of its own: the task leaves it at its bounds or when it is
// cancelled, and the thread ends on its own once the resolver gives up. An IP literal
// needs no look-up.
//
// Threads left behind this way must not pile up while a name server is silent (a
// provider loop, a prefetch window retrying): a host name has at most one look-up
// under way, which every later caller of the same name waits on within its own
// bounds, and at most `kMaxLookupsInFlight` names are looked up at once, each holding
// its slot until its thread ends; a caller past them waits for a slot within its own
// bounds. Names that need no name server (those of the hosts file, `localhost`) take no
// slot, so silent look-ups never hold them up.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/network_wait.hpp"

namespace kvq::market_data {

// How many host names the process looks up at once, at most.
inline constexpr std::size_t kMaxLookupsInFlight = 8;

// The addresses of `service.host` as IP literals, at least one, in the resolver's
// order; for `localhost` where the hosts file does not list it, 127.0.0.1 and ::1. A
// name that has none is "{service}: could not resolve the host name: {reason}"; a
// look-up that outlasts `until` or the call is their time-out, named by `connect` (the
// session's connect-timeout) or the call's setting; a new name that found
// kMaxLookupsInFlight others under way until then is that time-out followed by ": no
// look-up slot came free: {n} other host names are being looked up, the most at once;
// …". A name holding a comma (a list) is refused without a look-up: `host` is one name
// or address. A cancelled task leaves by TaskCancelled.
std::expected<std::vector<std::string>, ErrorChain> look_up_host(const ServiceName& service, const WaitBound& connect,
                                                                 CallDeadline::Clock::time_point until,
                                                                 const CallDeadline& call);

}  // namespace kvq::market_data
