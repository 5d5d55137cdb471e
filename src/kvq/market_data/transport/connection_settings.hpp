#pragma once
// The settings a connection file gives beside a record's own keys: the bounds of the
// waits on a service and of an answer's size. Each takes a whole number from 1 (0 would
// mean "wait for ever" to the clients, or refuse every answer) to the largest value
// that every client applying it accepts; anything else is refused when the file is
// read, naming the key and the range.
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::market_data {

template <class Bounds>
struct Setting {
  std::string_view key;
  std::uint64_t max;
  std::variant<std::optional<std::uint32_t> Bounds::*, std::optional<std::uint64_t> Bounds::*> field;
};

// libpq (its connect and TCP user time-outs), the PostgreSQL server (statement_timeout)
// and MariaDB Connector/C (connect, read and write) keep a time-out as a signed 32-bit
// count of milliseconds, as libcurl does its connect time-out: at most 2,147,483 s.
inline constexpr std::uint64_t kMaxMillisecondTimeout = std::numeric_limits<std::int32_t>::max() / 1000;

// The whole call's deadline is kept by this process's own clock alone, never handed to a
// client: any u32 count of seconds.
inline constexpr std::uint64_t kMaxCallTimeout = std::numeric_limits<std::uint32_t>::max();

// The `proxy` table. libcurl takes any stall time in seconds as a long.
inline constexpr Setting<HttpLimits> kHttpSettings[] = {
    {"connect-timeout", kMaxMillisecondTimeout, &HttpLimits::connect_timeout},
    {"stall-timeout", std::numeric_limits<std::uint32_t>::max(), &HttpLimits::stall_timeout},
    {"max-answer-bytes", std::numeric_limits<std::uint64_t>::max(), &HttpLimits::max_answer_bytes},
    {"call-timeout", kMaxCallTimeout, &HttpLimits::call_timeout},
};

// A database table, PostgreSQL or MySQL protocol alike.
inline constexpr Setting<DbTimeouts> kDbSettings[] = {
    {"connect-timeout", kMaxMillisecondTimeout, &DbTimeouts::connect_timeout},
    {"read-timeout", kMaxMillisecondTimeout, &DbTimeouts::read_timeout},
    {"write-timeout", kMaxMillisecondTimeout, &DbTimeouts::write_timeout},
    {"statement-timeout", kMaxMillisecondTimeout, &DbTimeouts::statement_timeout},
    {"call-timeout", kMaxCallTimeout, &DbTimeouts::call_timeout},
};

// The settings found in one table, in file order.
using TakenSettings = std::vector<std::pair<std::string, serial::Value>>;

// Reads each taken setting into its field; the first failure ends the reading. An
// integer out of range fails with the text of `out_of_range`; a value of another type
// with the reader's "invalid type: {}, expected u32" (or u64).
std::expected<void, ErrorChain> apply_settings(const TakenSettings& taken, HttpLimits& limits);
std::expected<void, ErrorChain> apply_settings(const TakenSettings& taken, DbTimeouts& timeouts);

// "invalid value: {found}, expected a {type} from 1 to {max} for `{key}`".
std::string out_of_range(std::string_view found, std::string_view type, std::uint64_t max, std::string_view key);

}  // namespace kvq::market_data
