// JSON text from outside as a typed market call: decoding ends in a call or one error
// text, never a crash; a decoded call writes a name-and-data object that decodes to
// the same call, and the row decoding's normalisation of its arguments is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kvq/market_data/queries/compound_v2_market_calls/market_call.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_call_row_decoding.hpp"
#include "kvq/serial/json.hpp"

namespace md = kvq::market_data;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvq::serial::JsonReadOptions sorted;
  sorted.sort_objects = true;
  auto value = kvq::serial::read_json(std::string_view(reinterpret_cast<const char*>(data), size), sorted);
  if (!value) return 0;
  auto call = md::CompoundV2MarketCall::from_json_value(*value);
  if (!call) {
    if (call.error().empty()) std::abort();
  } else {
    auto again = md::CompoundV2MarketCall::from_json_value(call->to_json_value());
    if (!again || *again != *call) std::abort();
  }
  // The value as a row's call data under every variant's name.
  for (const std::string_view name : md::kMarketCallNames) {
    auto typed = md::encode_market_call(name, *value);
    if (!typed) {
      if (typed.error().empty()) std::abort();
      continue;
    }
    auto reencoded = md::reencode_market_call(*typed);
    if (!reencoded || reencoded->first != name) std::abort();
    auto stable = md::encode_market_call(name, reencoded->second);
    if (!stable || *stable != *typed) std::abort();
  }
  return 0;
}
