/*
 * Turns raw pool call inputs and event logs into JSON objects, driven by tables that pair each
 * argument name with a reader of one 32-byte word. The parsed ABI finds the function by its 4-byte
 * selector or the event by topic 0; the name found there then picks a table, and a name with no
 * table is refused as not supported. Calls read their words at fixed offsets, while events draw on
 * two separate positions, one in the topics and one in the data, and must use up both. Results
 * point into the decoder's own ABI entries, so the decoder has to outlive them.
 */
#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "kvq/market_data/pool_abi/abi_json_values.hpp"
#include "kvq/market_data/pool_abi/pool_abi_text.hpp"

namespace kvq::market_data {
namespace {

using WordReader = serial::Value (*)(std::string_view);

// One argument: its member name in the JSON object and the reader for its word. A row's place in
// its table is also its word's place in the input, so rows cannot be reordered or left out in the
// middle.
struct Argument {
  std::string_view name;
  WordReader read;
};

// The arguments the decoder reads, in word order; the `data` bytes argument of mint
// and swap is not read.
constexpr std::array kMintArguments{Argument{"recipient", address_json}, Argument{"tickLower", int24_json},
                                    Argument{"tickUpper", int24_json}, Argument{"amount", uint128_json}};
constexpr std::array kBurnArguments{Argument{"tickLower", int24_json}, Argument{"tickUpper", int24_json},
                                    Argument{"amount", uint128_json}};
constexpr std::array kSwapArguments{Argument{"recipient", address_json}, Argument{"zeroForOne", bool_json},
                                    Argument{"amountSpecified", int256_json},
                                    Argument{"sqrtPriceLimitX96", uint160_json}};
// The longest call table, with five rows; the fixed arrays in decode_call are sized for it.
constexpr std::array kCollectArguments{Argument{"recipient", address_json}, Argument{"tickLower", int24_json},
                                       Argument{"tickUpper", int24_json}, Argument{"amount0Requested", uint128_json},
                                       Argument{"amount1Requested", uint128_json}};

struct KindEntry {
  std::string_view name;
  UniswapV3PoolCallKind kind;
  std::span<const Argument> arguments;
};

// Rows stand in the order of the enum, because to_string uses the enum value as the index: Collect
// is 3 and so finds the fourth row.
constexpr std::array kKinds{KindEntry{"mint", UniswapV3PoolCallKind::Mint, kMintArguments},
                            KindEntry{"burn", UniswapV3PoolCallKind::Burn, kBurnArguments},
                            KindEntry{"swap", UniswapV3PoolCallKind::Swap, kSwapArguments},
                            KindEntry{"collect", UniswapV3PoolCallKind::Collect, kCollectArguments}};

// Exact, case-sensitive match. The pointer is into the static table, and null means a function
// that is not decoded.
const KindEntry* kind_of(std::string_view function_name) {
  for (const KindEntry& k : kKinds)
    if (k.name == function_name) return &k;
  return nullptr;
}

// The parameters of the decoded events in declaration order: indexed ones from the
// topics, the others from the data words.
struct EventParameter {
  std::string_view name;
  // The type name canonical_word goes by for the padding check, also quoted in the error text; it
  // has to agree with the reader in the same row.
  std::string_view type;
  bool indexed;
  WordReader read;
};

constexpr EventParameter address_topic(std::string_view name) { return {name, "address", true, address_json}; }
constexpr EventParameter tick_topic(std::string_view name) { return {name, "int24", true, int24_json}; }

// The unindexed sender is data word 0, and amount, amount0 and amount1 are words 1 to 3; the
// indexed rows in between do not move the word index.
constexpr std::array kMintEvent{EventParameter{"sender", "address", false, address_json},
                                address_topic("owner"),
                                tick_topic("tickLower"),
                                tick_topic("tickUpper"),
                                EventParameter{"amount", "uint128", false, uint128_json},
                                EventParameter{"amount0", "uint256", false, uint256_json},
                                EventParameter{"amount1", "uint256", false, uint256_json}};
constexpr std::array kBurnEvent{address_topic("owner"),
                                tick_topic("tickLower"),
                                tick_topic("tickUpper"),
                                EventParameter{"amount", "uint128", false, uint128_json},
                                EventParameter{"amount0", "uint256", false, uint256_json},
                                EventParameter{"amount1", "uint256", false, uint256_json}};
constexpr std::array kSwapEvent{address_topic("sender"),
                                address_topic("recipient"),
                                EventParameter{"amount0", "int256", false, int256_json},
                                EventParameter{"amount1", "int256", false, int256_json},
                                EventParameter{"sqrtPriceX96", "uint160", false, uint160_json},
                                EventParameter{"liquidity", "uint128", false, uint128_json},
                                EventParameter{"tick", "int24", false, int24_json}};
constexpr std::array kCollectEvent{address_topic("owner"),
                                   EventParameter{"recipient", "address", false, address_json},
                                   tick_topic("tickLower"),
                                   tick_topic("tickUpper"),
                                   EventParameter{"amount0", "uint128", false, uint128_json},
                                   EventParameter{"amount1", "uint128", false, uint128_json}};
constexpr std::array kInitializeEvent{EventParameter{"sqrtPriceX96", "uint160", false, uint160_json},
                                      EventParameter{"tick", "int24", false, int24_json}};

// An empty span means there is no table. None of the tables is empty, so the caller can take
// emptiness as not supported.
std::span<const EventParameter> event_parameters(std::string_view name) {
  if (name == "Mint") return kMintEvent;
  if (name == "Burn") return kBurnEvent;
  if (name == "Swap") return kSwapEvent;
  if (name == "Collect") return kCollectEvent;
  if (name == "Initialize") return kInitializeEvent;
  return {};
}

std::string hex_digits(std::string_view bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  // The cast keeps each byte in 0 to 255, so it prints as exactly two digits: a byte of 10 gives
  // "0a".
  for (const char c : bytes) text += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return text;
}

constexpr std::size_t kSelectorSize = 4;
constexpr std::size_t kWordSize = 32;

}  // namespace

std::string_view to_string(UniswapV3PoolCallKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }

std::expected<UniswapV3AbiDecoder, std::string> UniswapV3AbiDecoder::create() { return from_abi(UNISWAP_V3_POOL_ABI); }

std::expected<UniswapV3AbiDecoder, std::string> UniswapV3AbiDecoder::from_abi(std::string_view json) {
  auto abi = read_abi_entries(json);
  if (!abi) return std::unexpected(std::move(abi.error()));
  return UniswapV3AbiDecoder(std::move(*abi));
}

// Walks the parsed ABI rather than the table of kinds, so the result has the order of the ABI
// entries.
std::vector<Selector> UniswapV3AbiDecoder::pool_call_selectors() const {
  std::vector<Selector> selectors;
  for (const AbiFunction& f : abi_.functions)
    if (kind_of(f.name) != nullptr) selectors.push_back(f.selector);
  return selectors;
}

std::expected<DecodedCall, std::string> UniswapV3AbiDecoder::decode_call(std::string_view input) const {
  if (input.size() < kSelectorSize)
    return std::unexpected(fmt::format("Call input too short: {} bytes, at least 4 expected", input.size()));
  Selector selector{};
  std::copy_n(reinterpret_cast<const std::uint8_t*>(input.data()), kSelectorSize, selector.begin());
  const auto found = std::find_if(abi_.functions.begin(), abi_.functions.end(),
                                  [&](const AbiFunction& f) { return f.selector == selector; });
  if (found == abi_.functions.end())
    return std::unexpected(fmt::format("Cannot match function selector 0x{:02x}", fmt::join(selector, "")));
  const KindEntry* kind = kind_of(found->name);
  if (kind == nullptr) return std::unexpected(fmt::format("Function {} not supported", found->name));
  // For collect this is 4 + 32 × 5 = 164 bytes, for burn 4 + 32 × 3 = 100. The words of the unread
  // data argument of mint and swap are not counted.
  const std::size_t needed = kSelectorSize + kWordSize * kind->arguments.size();
  if (input.size() < needed)
    return std::unexpected(
        fmt::format("Function {} input too short: {} bytes, at least {} expected", found->name, input.size(), needed));
  std::array<std::string_view, 5> names;
  std::array<serial::Value, 5> values;
  for (std::size_t i = 0; i < kind->arguments.size(); ++i) {
    names[i] = kind->arguments[i].name;
    // Argument 1 is bytes 36 to 67 of the input; after the size test above, substr gives a full
    // word for each argument.
    values[i] = kind->arguments[i].read(input.substr(kSelectorSize + kWordSize * i, kWordSize));
  }
  const std::size_t n = kind->arguments.size();
  return DecodedCall{&*found, kind->kind, arguments_object(std::span(names).first(n), std::span(values).first(n))};
}

std::expected<DecodedEvent, std::string> UniswapV3AbiDecoder::decode_event(std::span<const AbiWord> topics,
                                                                           std::string_view data, bool validate) const {
  if (topics.empty()) return std::unexpected(std::string("Missing topic 0"));
  const auto found = std::find_if(abi_.events.begin(), abi_.events.end(),
                                  [&](const AbiEvent& e) { return e.topic == topics.front(); });
  if (found == abi_.events.end()) {
    const AbiWord& topic0 = topics.front();
    return std::unexpected("Cannot match event topic0 0x" +
                           hex_digits({reinterpret_cast<const char*>(topic0.data()), topic0.size()}));
  }
  const auto parameters = event_parameters(found->name);
  if (parameters.empty()) return std::unexpected(fmt::format("Event {} not supported", found->name));
  EventDecodeCursor cursor{topics, data};
  // Seven is the length of the longest event tables, Mint and Swap; a longer table would overrun
  // both arrays.
  std::array<std::string_view, 7> names;
  std::array<serial::Value, 7> values;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const EventParameter& p = parameters[i];
    // Topics and data words advance separately, so indexed and unindexed parameters can mix in one
    // table. A failed read ends the decoding here.
    auto word = p.indexed ? next_topic(cursor, p.name) : next_word(cursor, p.name);
    if (!word) return std::unexpected(std::move(word.error()));
    // The readers ignore the unused high bytes, so only this test notices them: an address word
    // with a nonzero byte 0 is refused when validate is set and decoded otherwise.
    if (validate && !canonical_word(p.type, *word))
      return std::unexpected(fmt::format("type check failed for \"{}\" with data: {}", p.type, hex_digits(*word)));
    names[i] = p.name;
    values[i] = p.read(*word);
  }
  // The cursor began at 1 to skip topic 0, so a Mint log, with three indexed parameters, must have
  // exactly 4 topics.
  if (cursor.topic != topics.size())
    return std::unexpected(fmt::format("While decoding event {}, topics[{}..{}] has not been consumed", found->name,
                                       cursor.topic, topics.size()));
  // Compared in bytes, so a trailing partial word is refused too: Swap reads five words and needs
  // exactly 160 bytes.
  if (32 * cursor.word != data.size())
    return std::unexpected(fmt::format("While decoding event {}, data[{}..{}] has not been consumed", found->name,
                                       32 * cursor.word, data.size()));
  const std::size_t n = parameters.size();
  return DecodedEvent{&*found, arguments_object(std::span(names).first(n), std::span(values).first(n))};
}

}  // namespace kvq::market_data
