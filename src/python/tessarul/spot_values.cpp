// get_spot_values, get_spot_values_at_timestamps, get_timestamps_from_interval: a
// pool's price series and block times as plain Python lists.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bind/convert.hpp"
#include "kvq/market_data/engine_access/spot_values.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "tessarul/instant_conversion.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"
#include "values/utc_datetime.hpp"

namespace kvq::python {
namespace {

// Runs before the query, so a malformed address costs no engine work; the message quotes the text
// along with the reason.
core::EthAddr pool_address_of(std::string_view method, std::string_view text) {
  auto address = market_data::parse_prefixed_address(text);
  if (!address)
    raise_provider_error(fmt::format("Error in {}: Invalid asset address {}: {}", method, text, address.error()));
  return *address;
}

// Decimal digits after an optional "+", up to 2^64 - 1.
std::uint64_t block_number_of(std::string_view method, std::string_view text) {
  // The parsed number is held in 32-bit digits. Two of them cover 64 bits, so more than two means
  // overflow: 18446744073709551616, which is 2^64, needs three.
  auto value = market_data::BigUint::parse_decimal(text);
  std::string reason;
  if (!value)
    reason = value.error();
  else if (value->digits.size() > 2)
    reason = "number too large to fit in target type";
  // An empty reason marks success. The raise does not return, so the value is present below.
  if (!reason.empty()) raise_provider_error(fmt::format("Error in {}: Invalid block number: {}", method, reason));
  std::uint64_t number = 0;
  // Joins the digits from the most significant down: {5, 1} gives 1, then (1 << 32) | 5 =
  // 4294967301.
  for (auto digit = value->digits.rbegin(); digit != value->digits.rend(); ++digit) number = (number << 32) | *digit;
  return number;
}

py::Ref datetime_list(const std::vector<sim::UtcTime>& instants) {
  // The list starts with empty slots, one per instant. PyList_SET_ITEM takes over the reference it
  // is given, hence the release(); without it the object would be released twice.
  py::Ref list = py::check(PyList_New(static_cast<Py_ssize_t>(instants.size())));
  Py_ssize_t index = 0;
  for (sim::UtcTime instant : instants) PyList_SET_ITEM(list.get(), index++, to_py_datetime(instant).release());
  return list;
}

}  // namespace

py::Ref get_spot_values(const TessarulDataProviderValue& self, std::string_view pool_address, std::string_view begin,
                        const std::optional<std::string>& end, const std::optional<PagingCount>& limit) {
  constexpr std::string_view kMethod = "get_spot_values";
  core::EthAddr address = pool_address_of(kMethod, pool_address);
  // Arguments are checked in the order address, begin, end, and the first bad one decides the
  // error. Block numbers arrive as text here, not as ints.
  market_data::BlockNumberOrTimestamp begin_bound = block_number_of(kMethod, begin);
  // Stays empty when no end is given.
  market_data::cached::Bound end_bound;
  if (end) end_bound = block_number_of(kMethod, *end);
  auto values = run_query(
      self, kMethod,
      [address, begin_bound, end_bound, limit = paging_value(limit)](const market_data::TessarulDataSource& source) {
        return market_data::get_spot_values(source, address, begin_bound, end_bound, limit);
      });
  py::Ref rates = py::to_python(values.exchange_rates);
  // The tuple holds the times first and the rates second. PyTuple_Pack takes its own references,
  // so the local ones may be dropped afterwards.
  return py::check(PyTuple_Pack(2, datetime_list(values.timestamps).get(), rates.get()));
}

py::Ref get_spot_values_at_timestamps(const TessarulDataProviderValue& self, std::string_view pool_address,
                                      const std::vector<Instant>& timestamps) {
  constexpr std::string_view kMethod = "get_spot_values_at_timestamps";
  core::EthAddr address = pool_address_of(kMethod, pool_address);
  std::vector<sim::UtcTime> instants;
  instants.reserve(timestamps.size());
  // Unwraps the argument type to the plain instants the engine takes, keeping order and
  // duplicates. The vector is then moved into the lambda, so the task owns it even if this call
  // ends early.
  for (const Instant& t : timestamps) instants.push_back(t.time);
  auto rates = run_query(self, kMethod,
                         [address, instants = std::move(instants)](const market_data::TessarulDataSource& source) {
                           return market_data::get_spot_values_at_timestamps(source, address, instants);
                         });
  return py::to_python(rates);
}

py::Ref get_timestamps_from_interval(const TessarulDataProviderValue& self, const Instant& timestamp_start,
                                     const Instant& timestamp_end) {
  // Copies the two instants into the task, as the arguments are references that may not outlive an
  // interrupted call.
  auto instants = run_query(
      self, "get_timestamps_from_interval",
      [start = timestamp_start.time, end = timestamp_end.time](const market_data::TessarulDataSource& source) {
        return market_data::get_timestamps_from_interval(source, start, end);
      });
  // No instants give an empty list, not an error.
  return datetime_list(instants);
}

}  // namespace kvq::python
