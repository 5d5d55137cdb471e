#pragma once
// Small records of the shapes the system's real records have, shared by the suites.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kvq/serial/codec.hpp"

namespace toy {

using kvq::serial::Value;

struct Meta {
  std::string name;
  std::string symbol;
  std::uint8_t decimals = 0;
  friend bool operator==(const Meta&, const Meta&) = default;
};

// Shaped like a position token: ticks, digit arrays, floats.
struct Position {
  std::string token_id;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  double fee = 0;
  std::vector<std::uint32_t> liquidity;
  friend bool operator==(const Position&, const Position&) = default;
};

// Optional and defaulted members.
struct Settings {
  std::string name;
  std::optional<std::uint64_t> limit;
  std::vector<std::string> tags;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// A record that refuses unknown keys.
struct Strict {
  std::int64_t a = 0;
  bool b = false;
  friend bool operator==(const Strict&, const Strict&) = default;
};

// A one-field record ("with 1 element").
struct Pool {
  std::vector<Position> tx;
  friend bool operator==(const Pool&, const Pool&) = default;
};

// A record with a member flattened into it.
struct Outer {
  std::string id;
  Value extra;  // the keys Outer does not know
  friend bool operator==(const Outer&, const Outer&) = default;
};

}  // namespace toy

template <>
struct kvq::serial::Codec<toy::Meta> : kvq::serial::DeclaredRecord<toy::Meta> {};
template <>
struct kvq::serial::Codec<toy::Position> : kvq::serial::DeclaredRecord<toy::Position> {};
template <>
struct kvq::serial::Codec<toy::Settings> : kvq::serial::DeclaredRecord<toy::Settings> {};
template <>
struct kvq::serial::Codec<toy::Strict> : kvq::serial::DeclaredRecord<toy::Strict> {};
template <>
struct kvq::serial::Codec<toy::Pool> : kvq::serial::DeclaredRecord<toy::Pool> {};
template <>
struct kvq::serial::Codec<toy::Outer> : kvq::serial::DeclaredRecord<toy::Outer> {};
