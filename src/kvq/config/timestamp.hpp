#pragma once
// Timestamp: a point in time that a document writes as a whole number of seconds
// since 1970-01-01T00:00:00 UTC ("value is not a legal timestamp: {}" outside the
// calendar's range, "a unix timestamp in seconds" expected of anything else). The
// spot section reads its instants the same way, so both share one type.
#include "kvq/spot/unix_time.hpp"

namespace kvq::config {

using Timestamp = spot::UnixTime;

}  // namespace kvq::config
