#pragma once
// Reading steps shared by the raw and the user-level pool actions: the
// {"name": ..., "args": ...} envelope, optional members given at most once, and the
// members that flattened parts pick out of the arguments set aside.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "kvq/base/function_ref.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::uniswap_v3::detail {

// {"name": tag, "args": body} with the two keys in either order (other keys
// skipped; args held back when they come first) or [tag, body]. The tag is a
// variant's name or index; `read_args(reader, variant)` reads the body.
serial::Step read_named_args(serial::Reader& r, std::string_view enum_name, std::span<const std::string_view> names,
                             FunctionRef<serial::Step(serial::Reader&, std::size_t)> read_args);

// The same, for an action type: `read_args(reader, variant)` reads the action.
template <class Action>
std::expected<Action, serial::Error> read_action(serial::Reader& r, std::string_view enum_name,
                                                 std::span<const std::string_view> names,
                                                 std::expected<Action, serial::Error> (*read_args)(serial::Reader&,
                                                                                                   std::size_t)) {
  std::optional<Action> out;
  auto done = read_named_args(r, enum_name, names, [&](serial::Reader& ar, std::size_t variant) -> serial::Step {
    auto action = read_args(ar, variant);
    if (!action) return std::unexpected(std::move(action.error()));
    out = std::move(*action);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read_named_args read the arguments
  return *std::move(out);
}

// The written envelope: {"name": name, "args": args}.
serial::Value named_args(std::string_view name, serial::Value args);

// Which of `names` a map key is: text or a byte string holding the name or, when
// `by_index`, an unsigned integer below names.size(). `invalid` is set for a key of
// another kind (negative or fractional number, boolean, null, container).
struct KeyMatch {
  std::optional<std::size_t> index;
  bool invalid = false;
};
KeyMatch match_key(const serial::Value& key, std::span<const std::string_view> names, bool by_index);

// An optional member: null is absent, a second occurrence is "duplicate field `name`".
template <class T>
serial::Step read_optional_once(serial::Reader& r, std::string_view name, bool& seen, std::optional<T>& slot) {
  if (seen) return std::unexpected(r.fail(serial::errors::duplicate_field(name)));
  seen = true;
  auto x = serial::Codec<std::optional<T>>::read(r);
  if (!x) return std::unexpected(std::move(x.error()));
  slot = std::move(*x);
  return {};
}

// A required member given at most once.
template <class T>
serial::Step read_required_once(serial::Reader& r, std::string_view name, std::optional<T>& slot) {
  if (slot) return std::unexpected(r.fail(serial::errors::duplicate_field(name)));
  return serial::read_into(r, slot);
}

// The values of `names` among the members set aside (a map): "duplicate field" for
// a name met twice, "missing field" for the first name absent (in `names` order);
// `invalid` keys (see match_key) fail with "invalid type: ..., expected field identifier".
template <std::size_t N>
std::expected<std::array<const serial::Value*, N>, serial::Error> pick_members(
    const serial::Value& rest, const std::array<std::string_view, N>& names, bool by_index, bool refuse_invalid) {
  std::array<const serial::Value*, N> found{};
  for (std::size_t i = 0; i < rest.member_count(); ++i) {
    const KeyMatch m = match_key(rest.key(i), names, by_index);
    if (m.invalid && refuse_invalid)
      return std::unexpected(serial::ReadContext(false).invalid_type(rest.key(i), "field identifier"));
    if (!m.index) continue;
    if (found[*m.index] != nullptr) return std::unexpected(serial::errors::duplicate_field(names[*m.index]));
    found[*m.index] = &rest.member(i);
  }
  for (std::size_t i = 0; i < N; ++i)
    if (found[i] == nullptr) return std::unexpected(serial::errors::missing_field(names[i]));
  return found;
}

}  // namespace kvq::uniswap_v3::detail
