#pragma once
// What every query method of the provider shares: the blockchain check, the token
// rule, and the blocking run on the provider runtime with the method's error prefix.
#include <Python.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bind/convert.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "tessarul/answer_memory.hpp"
#include "tessarul/instant_conversion.hpp"
#include "tessarul/provider.hpp"

namespace kvq::python {

// Only "Ethereum"; otherwise the provider error "Error in {method}: Cannot convert
// string '{text}' into Blockchain id".
void require_ethereum(std::string_view method, std::string_view text);

// A contract address by the address rule; a failure is the provider error
// "Error in {method}: {reason}".
market_data::Asset contract_asset(std::string_view method, std::string_view text);

// An address when the text is "0x" and 40 hexadecimal digits; any other text,
// unchanged, is a symbol. Never fails.
market_data::TokenDescriptor token_descriptor(std::string_view text);

// A query failure's text: the engine error's message, or a whole chain (its outermost
// message alone would not say what failed).
inline std::string failure_text(const sim::SimulatorError& error) { return error.to_string(); }
inline std::string failure_text(const ErrorChain& error) { return error.to_string(); }

// The bound of a query that takes a block number or an instant: the block number
// wins when both are given.
market_data::cached::Bound bound_of(const std::optional<std::uint64_t>& block, const std::optional<Instant>& time);

// Runs `operation(source)` to its end on the provider runtime while this thread
// (keeping the interpreter lock) waits; its failure is the provider error
// "Error in {method}: {cause}". A failed query's memory goes back to the system as a
// large answer's does. An interrupt may release this thread before the task ends, so
// the task owns the source and `operation`, which must capture its arguments by value,
// and an answer nobody claims gives its memory back wherever it is dropped.
template <class F>
auto run_query(const TessarulDataProviderValue& self, std::string_view method, F operation) {
  auto result =
      self.runtime
          .block_on([source = market_data::TessarulDataSource(self.config), operation = std::move(operation)] {
            return answer_of_task([&] { return operation(source); });
          })
          .claim();
  if (!result) {
    give_back_undelivered_answer_memory();
    raise_provider_error(std::string("Error in ") + std::string(method) + ": " + failure_text(result.error()));
  }
  return *std::move(result);
}

// The provider error "Error in {method}()" of a query that found no row.
[[noreturn]] void raise_not_found(std::string_view method);

// A limit or offset: an int from 0 to 4294967295. Outside it OverflowError, "out of
// range integral type conversion attempted" while it fits 64 signed bits.
struct PagingCount {
  std::uint32_t value;
};

std::optional<std::uint32_t> paging_value(const std::optional<PagingCount>& count);

}  // namespace kvq::python

namespace kvq::py {
template <>
inline python::PagingCount from_python<python::PagingCount>(PyObject* value) {
  std::int64_t wide = as_i64(value);
  if (!std::in_range<std::uint32_t>(wide)) raise_out_of_range();
  return {static_cast<std::uint32_t>(wide)};
}
}  // namespace kvq::py
