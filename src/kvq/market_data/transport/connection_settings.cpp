/*
 * Moves the limits that `take_settings` pulled out of a TOML table into the optional fields of
 * `HttpLimits` or `DbTimeouts`. Both `apply_settings` overloads run the same template, which looks
 * each key up in its table of settings, checks the number and stores it. Keys absent from the file
 * leave their fields as they were.
 */
#include "kvq/market_data/transport/connection_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <type_traits>

#include "kvq/serial/error.hpp"
#include "kvq/serial/read_context.hpp"

namespace kvq::market_data {
namespace {

template <class T>
constexpr std::string_view type_name() {
  return std::is_same_v<T, std::uint32_t> ? "u32" : "u64";
}

// A whole number in the setting's range; an integer outside it names the key and the
// range, any other value is the reader's type error.
template <class T>
std::expected<T, ErrorChain> in_range(const serial::Value& v, std::string_view key, std::uint64_t max) {
  if (!v.is_integer())
    return std::unexpected(ErrorChain(serial::ReadContext(false).invalid_type(v, type_name<T>()).message()));
  // The sign is tested first, so a negative number is never read as unsigned.
  if (v.kind() == serial::Kind::NegInt || v.as_uint() < 1 || v.as_uint() > max)
    return std::unexpected(
        ErrorChain(out_of_range(serial::describe(v, serial::Secrets::none()), type_name<T>(), max, key)));
  // Loses nothing: the u32 settings all have a `max` within u32.
  return static_cast<T>(v.as_uint());
}

template <class Bounds>
std::expected<void, ErrorChain> apply(const TakenSettings& taken, std::span<const Setting<Bounds>> settings,
                                      Bounds& into) {
  for (const auto& [key, value] : taken) {
    // Dereferenced without an end check, so `taken` must have been collected with this same
    // `settings` table.
    const auto setting = std::ranges::find(settings, key, &Setting<Bounds>::key);
    // The field's pointer type picks T: `max-answer-bytes` is read as u64, the time-outs as u32.
    auto done = std::visit(
        [&]<class T>(std::optional<T> Bounds::* field) -> std::expected<void, ErrorChain> {
          auto x = in_range<T>(value, setting->key, setting->max);
          if (!x) return std::unexpected(std::move(x.error()));
          into.*field = *x;
          return {};
        },
        setting->field);
    // Fields set before the failure keep their new values.
    if (!done) return done;
  }
  return {};
}

}  // namespace

std::expected<void, ErrorChain> apply_settings(const TakenSettings& taken, HttpLimits& limits) {
  return apply<HttpLimits>(taken, kHttpSettings, limits);
}

std::expected<void, ErrorChain> apply_settings(const TakenSettings& taken, DbTimeouts& timeouts) {
  return apply<DbTimeouts>(taken, kDbSettings, timeouts);
}

std::string out_of_range(std::string_view found, std::string_view type, std::uint64_t max, std::string_view key) {
  return serial::errors::invalid_value(found, fmt::format("a {} from 1 to {} for `{}`", type, max, key)).message();
}

}  // namespace kvq::market_data
