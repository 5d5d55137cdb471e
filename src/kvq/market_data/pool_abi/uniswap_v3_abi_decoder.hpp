#pragma once
// The Uniswap v3 pool ABI decoder: the embedded ABI parsed once per decoder, the
// selectors of the four pool calls it decodes (mint, burn, swap, collect), and the
// decoding of a raw call input into its function and a JSON object of its arguments.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/market_data/pool_abi/abi_entries.hpp"
#include "kvq/market_data/pool_abi/event_cursor.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::market_data {

enum class UniswapV3PoolCallKind : std::uint8_t { Mint, Burn, Swap, Collect };

// The pool function's name: "mint", "burn", "swap", "collect".
std::string_view to_string(UniswapV3PoolCallKind kind);

struct DecodedCall {
  const AbiFunction* function;  // into the decoder
  UniswapV3PoolCallKind kind;
  // Mint: amount, recipient, tickLower, tickUpper; Burn: amount, tickLower, tickUpper;
  // Swap: amountSpecified, recipient, sqrtPriceLimitX96, zeroForOne; Collect:
  // amount0Requested, amount1Requested, recipient, tickLower, tickUpper.
  serial::Value arguments;
};

struct DecodedEvent {
  const AbiEvent* event;  // into the decoder
  // One member per parameter, every value a JSON text; keys sorted.
  serial::Value parameters;
};

class UniswapV3AbiDecoder {
 public:
  // Parses UNISWAP_V3_POOL_ABI; its failure (never with the embedded text) is the
  // JSON reader's message.
  static std::expected<UniswapV3AbiDecoder, std::string> create();
  static std::expected<UniswapV3AbiDecoder, std::string> from_abi(std::string_view json);

  // Always four, in function-name order: burn, collect, mint, swap.
  std::vector<Selector> pool_call_selectors() const;

  // The input is the raw call input, selector first. Fails with "Cannot match function
  // selector 0x{8 digits}", with "Function {name} not supported" for the pool's other
  // functions (before any length check), and with "Function {name} input too short:
  // {n} bytes, at least {m} expected" when the words of its arguments are not all
  // there. Bytes after the words read are ignored.
  std::expected<DecodedCall, std::string> decode_call(std::string_view input) const;

  // A pool event log: topic 0 names the event (the first in name order whose
  // signature hashes to it), Mint, Burn, Swap, Collect and Initialize are decoded,
  // indexed parameters from topics 1 on and the others from the data words. Fails
  // with "Missing topic 0", "Cannot match event topic0 0x{64 digits}", "Event {name}
  // not supported", "Missing topics[{i}] as {name}", "Missing word[{i}] as {name}",
  // with `validate`: "type check failed for \"{type}\" with data: {64 digits}", and,
  // when the log is not used up, "While decoding event {name}, topics[{t}..{n}] has not
  // been consumed" or "…, data[{used}..{length}] has not been consumed".
  std::expected<DecodedEvent, std::string> decode_event(std::span<const AbiWord> topics, std::string_view data,
                                                        bool validate) const;

  const AbiEntries& entries() const noexcept { return abi_; }

 private:
  explicit UniswapV3AbiDecoder(AbiEntries abi) : abi_(std::move(abi)) {}
  AbiEntries abi_;
};

}  // namespace kvq::market_data
