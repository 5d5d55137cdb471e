#pragma once
// The data library's connection file: either a GraphQL endpoint (`proxy`) or direct
// database access (`connection`), read from TOML once per process.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kvq/base/error_chain.hpp"

namespace kvq::market_data {

// How long an exchange with the GraphQL endpoint may wait, and how large its answer
// may grow once decompressed. Keys of the `proxy` table; absent means the default.
struct HttpLimits {
  std::optional<std::uint32_t> connect_timeout;   // "connect-timeout", seconds
  std::optional<std::uint32_t> stall_timeout;     // "stall-timeout", seconds
  std::optional<std::uint64_t> max_answer_bytes;  // "max-answer-bytes"
  // "call-timeout", seconds: the whole exchange
  std::optional<std::uint32_t> call_timeout = std::nullopt;
};

// How long a database session may wait on its server. Keys of a database table.
struct DbTimeouts {
  std::optional<std::uint32_t> connect_timeout;    // "connect-timeout", seconds
  std::optional<std::uint32_t> read_timeout;       // "read-timeout", seconds
  std::optional<std::uint32_t> write_timeout;      // "write-timeout", seconds
  std::optional<std::uint32_t> statement_timeout;  // "statement-timeout", seconds (PostgreSQL)
  // "call-timeout", seconds: the whole call, connecting and every statement included
  std::optional<std::uint32_t> call_timeout = std::nullopt;
};

// The defaults: generous enough for a slow analytical query, short enough that a
// silent service is noticed.
inline constexpr std::uint32_t kDefaultConnectTimeout = 30;
inline constexpr std::uint32_t kDefaultStallTimeout = 300;
inline constexpr std::uint32_t kDefaultReadTimeout = 300;
inline constexpr std::uint32_t kDefaultWriteTimeout = 60;
inline constexpr std::uint32_t kDefaultStatementTimeout = 600;
// A whole call: connecting, sending and the whole answer. Above the statement time-out
// by one read time-out, so it never cuts a statement the server still allows and its
// answer, yet a service that keeps every other bound by a small margin still ends.
inline constexpr std::uint32_t kDefaultCallTimeout = 900;
inline constexpr std::uint64_t kDefaultMaxAnswerBytes = 256ull << 20;

struct EndpointDescriptor {
  std::string url;
  std::optional<std::string> api_key;
  HttpLimits limits = {};
};

struct DBConnectionDescriptor {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  std::string database;
  std::optional<std::uint32_t> acquire_timeout;
  std::optional<std::uint32_t> idle_timeout;
  std::optional<std::uint32_t> max_connections;
  DbTimeouts timeouts = {};
};

struct DirectConnectionDescriptor {
  std::optional<DBConnectionDescriptor> postgres;
  std::optional<DBConnectionDescriptor> starrocks;
};

using ConnectionDescriptor = std::variant<EndpointDescriptor, DirectConnectionDescriptor>;

// Reads the TOML file at `path`. The first failure is the error's outermost message:
// the system's I/O text (with "file '{path}'" beneath it), "stream did not contain
// valid UTF-8", the TOML reader's syntax error, or a decoding text ("missing field
// `url`", "invalid value: integer `70000`, expected u16", ...). A type error never
// shows the value it found: "invalid type: string \"***\", expected u16".
std::expected<ConnectionDescriptor, ErrorChain> parse_connection_descriptor_file(const std::string& path);

// Reads the same from TOML text already in memory.
std::expected<ConnectionDescriptor, ErrorChain> parse_connection_descriptor(std::string_view text);

// Debug texts: every password and API key prints as ***.
std::string debug_text(const EndpointDescriptor& d);
std::string debug_text(const DBConnectionDescriptor& d);
std::string debug_text(const DirectConnectionDescriptor& d);
std::string debug_text(const ConnectionDescriptor& d);

}  // namespace kvq::market_data
