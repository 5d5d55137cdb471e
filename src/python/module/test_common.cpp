/*
 * Lets a Python test compare a simulator's single native Uniswap v3 pool with expected values
 * given as text. The check copies the expected dict into a map of strings, finds the pool among
 * the simulator's protocols and compares its stored numbers as decimal strings. An argument of the
 * wrong type raises a Python error, whereas a missing key, no pool, several pools or a mismatch
 * ends in kvq::panic.
 */
#include "module/test_common.hpp"

#include <fmt/format.h>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/log/log.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "kvq/uniswap_v3/state/pool_protocol_state.hpp"
#include "simulation/simulator.hpp"
#include "values/log_return.hpp"

namespace kvq::python {
namespace {

// Nothing for no candidate, the candidate for exactly one, an error for more.
template <class T>
std::expected<std::optional<T>, std::string> collect_single_match(const std::vector<T>& candidates) {
  if (candidates.size() > 1) return std::unexpected("Too many elements are matching the query");
  // Finding none is a success with an empty optional; the caller decides what that means, and here
  // it panics.
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

[[noreturn]] void absent_value() { kvq::panic("called `Option::unwrap()` on a `None` value"); }

// The result refers into `expected`, so the map has to outlive it. A missing key panics.
const std::string& expected_text(const std::map<std::string, std::string>& expected, const std::string& key) {
  auto found = expected.find(key);
  if (found == expected.end()) absent_value();
  return found->second;
}

// Compares the texts exactly, so a number has to be written as to_string writes it: for a tick of
// -5, "-5" matches while "-05" panics.
void assert_equal(const std::string& actual, const std::string& expected, const char* label) {
  if (actual == expected) return;
  kvq::panic(
      fmt::format("assertion `left == right` failed: {}\n  left: \"{}\"\n right: \"{}\"", label, actual, expected));
}

std::map<std::string, std::string> text_map(PyObject* value) {
  if (!PyDict_Check(value)) py::raise_cannot_convert(value, "PyDict");
  std::map<std::string, std::string> texts;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  Py_ssize_t position = 0;
  // PyDict_Next lends its references, so nothing is released here; the texts are copied and do not
  // depend on the dict afterwards.
  while (PyDict_Next(value, &position, &key, &item)) {
    texts.insert_or_assign(std::string(py::as_str(key)), std::string(py::as_str(item)));
  }
  return texts;
}

// Compares the one native Uniswap v3 pool of the simulator with the expected texts of
// its square-root price, tick and liquidity.
void assert_protocol_native(PyObject* simulator, PyObject* value) {
  auto* instance = py::convert_argument("simulator", [&] { return py::instance_of(simulator_class, simulator); });
  // `state` and the pointers in `pools` refer into the simulator, so this borrow is kept until the
  // last comparison.
  auto borrowed = instance->borrow();
  auto expected = py::convert_argument("value", [&] { return text_map(value); });
  auto span = KVQ_TRACE_SPAN("kvq_sdk::test_common", "assert_protocol_native");

  // The three keys are looked up before the pool is searched for, so a missing key panics even
  // when there is no pool. Further keys in the dict are ignored.
  const std::string& sqrt_price_x96 = expected_text(expected, "sqrt_price_x96");
  const std::string& liquidity = expected_text(expected, "liquidity");
  const std::string& tick = expected_text(expected, "tick");

  const engine::SharedState& state = borrowed->inner.shared_state;
  std::vector<const core::IdentifierOrAddr*> pools;
  for (const auto& [id, protocol] : state.protocols) {
    if (protocol->as<uniswap_v3::UniswapV3>() != nullptr) pools.push_back(&id);
  }
  auto match = collect_single_match(pools);
  if (!match) kvq::panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", match.error()));
  // An empty optional becomes a null pointer, so the case of no pool is caught by the next line.
  const core::IdentifierOrAddr* id = match->value_or(nullptr);
  if (id == nullptr) absent_value();

  const uniswap_v3::UniswapV3State& pool_state =
      revertible::protocol_state_as<uniswap_v3::UniswapV3ProtocolState>(state.protocol_states, *id).state();
  assert_equal(wideint::to_string(pool_state.slot0.sqrt_price_x96), sqrt_price_x96, "bad sqrt_price_x96");
  assert_equal(std::to_string(pool_state.slot0.tick.value()), tick, "bad tick");
  // Liquidity is a 128-bit number, widened here so that it prints through the same to_string as
  // the price.
  assert_equal(wideint::to_string(wideint::U256::from_u128(pool_state.liquidity)), liquidity, "bad liquidity");
  KVQ_LOG_RETURN(trace, "kvq_sdk::test_common", "()");
}

}  // namespace

py::FunctionDecl assert_protocol_native_function =
    py::function<"assert_protocol_native", &assert_protocol_native, "simulator", "value">();

}  // namespace kvq::python
