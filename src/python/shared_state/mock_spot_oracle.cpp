/*
 * Answers Python's questions about spot prices, the numeraire, the tokens and the current time.
 * Both price methods reduce their input to (base, quote) pairs and share one routine, which turns
 * the Unix time into a block with the object's clock, prices each pair at that block and collects
 * the results in a sorted map that becomes a dict. A lent oracle is read under its cell's shared
 * access for as long as the lookup runs, an owned one directly. Failures leave as Python
 * exceptions, so a price call gives all its prices or none.
 */
#include "shared_state/mock_spot_oracle.hpp"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/declare.hpp"
#include "kvq/engine/state/shared_state_debug.hpp"
#include "kvq/log/log.hpp"
#include "values/log_return.hpp"

namespace kvq::python {

constinit py::ClassDecl<MockSpotOracleValue> mock_spot_oracle_class{
    {.name = "MockSpotOracle", .module = "kvq_sdk", .doc = "Mock SpotOracle of Python Simulator"}};

py::Ref wrap_mock_spot_oracle(SpotOracleSource inner, SimulationClockValue clock) {
  return py::wrap(mock_spot_oracle_class, MockSpotOracleValue{std::move(inner), std::move(clock)});
}

namespace {

using py::BindingErrorKind;
using py::BindingLayerError;
using Spots = std::map<std::pair<std::string, std::string>, double>;

// Runs `use` on the oracle under a read of its source (a poisoned loan stops the call).
template <class Use>
auto with_oracle(const MockSpotOracleValue& oracle, Use&& use) {
  // std::visit needs the same return type from both branches, so each casts its source to
  // fields::SpotPrices before calling `use`. The `auto` return type also drops references, so
  // results leave by value.
  return std::visit(
      [&](const auto& source) {
        if constexpr (std::is_same_v<std::decay_t<decltype(source)>, SpotPricesRef>) {
          // The guard is a named local so that it stays alive until `use` has returned.
          auto lent = source.read();
          return use(static_cast<const fields::SpotPrices&>(*lent));
        } else {
          return use(static_cast<const fields::SpotPrices&>(*source));
        }
      },
      oracle.inner);
}

// Being noreturn, it lets the caller dereference the failed-or-not result right after the check.
[[noreturn]] void raise_engine_error(const sim::ErrorReport& report) {
  py::raise(py::binding_error_into_pyerr(
      BindingLayerError::wrap(BindingErrorKind::Simulator, report.to_string(), report.debug())));
}

core::TokenSymbol symbol(const std::string& text) {
  auto made = core::TokenSymbol::create(text);
  if (!made) {
    py::raise(
        py::binding_error_into_pyerr(BindingLayerError::wrap(BindingErrorKind::Validation, made.error().to_string())));
  }
  return *std::move(made);
}

// The block in force at a Unix time; a time the clock cannot hold is InvalidTimeStamp.
std::uint64_t block_at_unix_seconds(const sim::SimulationTime& time, std::int64_t seconds) {
  std::int64_t nanoseconds = 0;
  // Signed overflow is undefined behaviour, so the product is checked. 64-bit nanoseconds reach
  // about 9,223,372,036 seconds either side of 1970: that value passes, 9,223,372,037 raises.
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &nanoseconds)) {
    raise_simulator_error(sim::SimulatorError::invalid_timestamp(seconds));
  }
  // A time that fits in nanoseconds can still be refused by the clock; that error is raised as the
  // clock gives it.
  auto block = time.block_at_timestamp(sim::UtcTime{sim::UtcDuration{nanoseconds}});
  if (!block) raise_simulator_error(block.error());
  return *block;
}

// The dict follows the map's order, by base and then quote, not the order of the request: asking
// for (WETH, USDC) and then (DAI, USDC) lists DAI first.
py::Ref spots_to_dict(const Spots& spots) {
  py::Ref dict = py::check(PyDict_New());
  for (const auto& [pair, price] : spots) {
    // The format takes each text with its length, so the data need not end at the first null
    // character. The lengths must be Py_ssize_t, hence the casts.
    py::Ref key = py::check(Py_BuildValue("(s#s#)", pair.first.data(), static_cast<Py_ssize_t>(pair.first.size()),
                                          pair.second.data(), static_cast<Py_ssize_t>(pair.second.size())));
    py::Ref value = py::to_py(price);
    // PyDict_SetItem takes references of its own and steals none, so `key` and `value` still
    // release theirs.
    py::check_status(PyDict_SetItem(dict.get(), key.get(), value.get()));
  }
  return dict;
}

std::string spots_debug(const Spots& spots) {
  std::string text = "{";
  for (const auto& [pair, price] : spots) {
    // A size of 1 means that only the opening brace is there, so the first entry gets no comma.
    if (text.size() > 1) text += ", ";
    text += fmt::format("({:?}, {:?}): {}", pair.first, pair.second, price);
  }
  return text + "}";
}

// Prices each (base, quote) at the block of `block_timestamp`; the first failure
// raises and nothing is returned.
Spots price_pairs(const MockSpotOracleValue& oracle, const std::vector<std::pair<std::string, std::string>>& pairs,
                  std::int64_t block_timestamp) {
  // This read is held to the end of the function because `clock` is made from `*time` and used by
  // the pricing below.
  auto time = oracle.clock.time.read();
  std::uint64_t block = block_at_unix_seconds(*time, block_timestamp);
  sim::ClockReading clock(*time, block);
  return with_oracle(oracle, [&](const fields::SpotPrices& prices) {
    KVQ_TRACE(kSpotOracleTarget, "{}", engine::debug_string(prices));
    Spots spots;
    for (const auto& [base, quote] : pairs) {
      core::TokenSymbol base_symbol = symbol(base);
      core::TokenSymbol quote_symbol = symbol(quote);
      auto price = prices.spot(base_symbol, quote_symbol, clock);
      if (!price) raise_engine_error(price.error());
      // Keys are the texts as Python gave them, so callers can look up what they asked for. A pair
      // asked for twice leaves one entry.
      spots[{base, quote}] = *price;
    }
    return spots;
  });
}

py::Ref get_token_numeraire_spot(const MockSpotOracleValue& oracle, const std::vector<std::string>& tokens,
                                 std::int64_t block_timestamp) {
  auto span = KVQ_TRACE_SPAN(kSpotOracleTarget, "get_token_numeraire_spot");
  std::string numeraire;
  // With no tokens the numeraire is not needed, but price_pairs still runs, so a bad timestamp
  // raises even for an empty list.
  if (!tokens.empty()) {
    numeraire =
        with_oracle(oracle, [](const fields::SpotPrices& prices) { return std::string(prices.numeraire().as_str()); });
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(tokens.size());
  // With a numeraire of USDC, the token WETH becomes the pair (WETH, USDC), which is also its key
  // in the returned dict.
  for (const std::string& token : tokens) pairs.emplace_back(token, numeraire);
  Spots spots = price_pairs(oracle, pairs, block_timestamp);
  KVQ_LOG_RETURN(trace, kSpotOracleTarget, spots_debug(spots));
  return spots_to_dict(spots);
}

// `pairs`: a sequence of tuples of exactly two str.
std::vector<std::pair<std::string, std::string>> pairs_from_python(PyObject* value) {
  auto items = py::from_python<std::vector<py::Ref>>(value);
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(items.size());
  for (const py::Ref& item : items) {
    // Tuple subclasses pass, but a two-element list is refused.
    if (!PyTuple_Check(item.get())) {
      py::raise_cannot_convert(item.get(), "PyTuple");
    }
    Py_ssize_t length = PyTuple_GET_SIZE(item.get());
    if (length != 2)
      py::raise_value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", length));
    // PyTuple_GET_ITEM lends its result without a reference; `items` keeps each tuple alive while
    // its texts are copied out.
    pairs.emplace_back(py::from_python<std::string>(PyTuple_GET_ITEM(item.get(), 0)),
                       py::from_python<std::string>(PyTuple_GET_ITEM(item.get(), 1)));
  }
  return pairs;
}

py::Ref get_selected_spots(const MockSpotOracleValue& oracle, PyObject* pairs, std::int64_t block_timestamp) {
  // The whole sequence is converted before the clock or the oracle is read, so a malformed pair
  // raises before anything is priced.
  auto requested = py::convert_argument("pairs", [&] { return pairs_from_python(pairs); });
  return spots_to_dict(price_pairs(oracle, requested, block_timestamp));
}

std::string oracle_numeraire(const MockSpotOracleValue& oracle) {
  return with_oracle(oracle, [](const fields::SpotPrices& prices) { return std::string(prices.numeraire().as_str()); });
}

std::vector<std::string> tokens(const MockSpotOracleValue& oracle) {
  return with_oracle(oracle, [](const fields::SpotPrices& prices) {
    // The symbols are copied to strings because the read of a lent oracle ends when this lambda's
    // caller returns.
    std::vector<std::string> texts;
    for (const core::TokenSymbol& token : prices.tokens()) texts.emplace_back(token.as_str());
    return texts;
  });
}

std::int64_t current_timestamp(const MockSpotOracleValue& oracle) {
  sim::UtcTime now = oracle.clock.time.read()->timestamp_at(oracle.clock.current_block);
  // Floor rounds down on both sides of 1970, where a plain cast would cut towards zero: 1.9
  // seconds gives 1, and -0.5 gives -1.
  return std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
}

auto mock_spot_oracle_block = py::block<mock_spot_oracle_class>(
    py::method<"get_token_numeraire_spot", &get_token_numeraire_spot, "tokens", "block_timestamp">(),
    py::method<"get_selected_spots", &get_selected_spots, "pairs", "block_timestamp">(),
    py::property<"numeraire", &oracle_numeraire>(), py::property<"tokens", &tokens>(),
    py::property<"current_timestamp", &current_timestamp>());

}  // namespace
}  // namespace kvq::python
