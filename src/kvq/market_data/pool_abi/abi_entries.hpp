#pragma once
// The entries of a JSON contract ABI that decoding needs: functions and events with
// their inputs' names and canonical Solidity types, and the selector or topic each
// canonical signature hashes to.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/keccak.hpp"

namespace kvq::market_data {

struct AbiParam {
  std::string name;
  std::string type;  // canonical: tuples written "(t1,t2)", array suffixes kept
  bool indexed = false;
};

using Selector = std::array<std::uint8_t, 4>;

struct AbiFunction {
  std::string name;
  std::vector<AbiParam> inputs;
  Selector selector{};  // the first 4 bytes of Keccak-256 of `name(types)`
};

struct AbiEvent {
  std::string name;
  std::vector<AbiParam> inputs;
  bool anonymous = false;
  core::Keccak256Digest topic{};  // Keccak-256 of `name(types)`
};

// Functions and events in byte-wise ascending order of their names, entries of one
// name in declaration order.
struct AbiEntries {
  std::vector<AbiFunction> functions;
  std::vector<AbiEvent> events;
};

// `name(type,type,...)`, no blanks.
std::string canonical_signature(std::string_view name, const std::vector<AbiParam>& inputs);

// Reads a JSON ABI (an array of entries); a text that is no JSON array of entries
// fails with the reader's message.
std::expected<AbiEntries, std::string> read_abi_entries(std::string_view json);

}  // namespace kvq::market_data
