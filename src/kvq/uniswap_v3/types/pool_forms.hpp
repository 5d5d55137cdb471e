/*
 * Defines the reading and writing forms that map pool numbers, pairs, maps and wrapper records to
 * serialized documents. Each form is a stateless struct with static `read` and `write`, so forms
 * nest as template arguments: a `MapOf` calls its key and value forms, and a `Wrapper` calls its
 * map form. Number forms pass through a wide integer, so one non-template parser and range check
 * serves each signedness, and the result is narrowed only afterwards. A failed inner read stops
 * the outer one and its error is passed up unchanged.
 */
#pragma once
// The document forms of the pool's fixed-width numbers and of its containers (names and
// rules in pool_forms_fwd.hpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "kvq/base/function_ref.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/sim/utc_time.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"
#include "kvq/uniswap_v3/types/pool_forms_fwd.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::forms {

namespace detail {

// Goes through 64 bits, so a negative argument would become a large unsigned pattern. For `u128`
// the non-template overload below is preferred even where the compiler counts that type as
// integral, which keeps its upper half.
template <class T>
  requires std::is_integral_v<T>
wideint::U256 widen(T x) {
  return wideint::U256(static_cast<std::uint64_t>(x));
}
inline wideint::U256 widen(wideint::u128 x) { return wideint::U256::from_u128(x); }
inline wideint::U256 widen(const wideint::U160& x) { return x; }
inline wideint::U256 widen(const wideint::U256& x) { return x; }

// Makes no range check of its own: the integer branches drop high bits silently and the `U160`
// branch dereferences the conversion result directly. The caller must have bounded `x` to the
// width of `T`, as `unsigned_of` does when its bit count is no larger than `T`.
template <class T>
T narrow(const wideint::U256& x) {
  if constexpr (std::is_same_v<T, wideint::U256>)
    return x;
  else if constexpr (std::is_same_v<T, wideint::U160>)
    return *wideint::U160::try_from(x);
  else if constexpr (std::is_same_v<T, wideint::u128>)
    return x.low128();
  else
    return static_cast<T>(x.low64());
}

// An unsigned value of at most `bits` bits from a scalar: the big-endian bytes of the
// full width, "0x" hex or decimal text, or a non-negative integer. Nothing otherwise.
std::optional<wideint::U256> unsigned_of(const serial::Value& v, unsigned bits);
// A signed value of `bits` bits from decimal text or an integer, as a 128-bit integer.
std::optional<wideint::i128> signed_of(const serial::Value& v, unsigned bits);

// Counterpart of `unsigned_of`. The binary form keeps only the low `bits` bits, so `x` must
// already fit them.
serial::Value unsigned_value(const wideint::U256& x, unsigned bits, const serial::WriteContext& w);
std::string signed_text(wideint::i128 x);
std::string expectation(std::string_view kind, unsigned bits);

template <class T>
wideint::i128 widen_signed(const T& x) {
  if constexpr (std::is_same_v<T, wideint::I24>)
    return x.value();
  else
    return static_cast<wideint::i128>(x);
}

// Unchecked like `narrow`: `signed_of` has to bound the value first.
template <class T>
T narrow_signed(wideint::i128 x) {
  if constexpr (std::is_same_v<T, wideint::I24>)
    return wideint::I24(static_cast<std::int32_t>(x));
  else
    return static_cast<T>(x);
}

// A wrapper's or pair's one-or-more element sequence, with the expectation texts of
// its shape ("tuple struct Pair" / "tuple struct Pair with 2 elements").
serial::Step read_tuple(serial::Reader& r, std::string_view name, std::size_t count,
                        FunctionRef<serial::Step(serial::Reader&, std::size_t)> each);

}  // namespace detail

// `Bits` sets the accepted range and the byte length, while `T` is only the type handed back.
// `Bits` must therefore not exceed what `T` holds, or `narrow` would lose the top of an accepted
// value.
template <class T, unsigned Bits>
struct Uint {
  static std::expected<T, serial::Error> read(serial::Reader& r) {
    auto found = r.scalar();
    if (!found) return std::unexpected(std::move(found.error()));
    const serial::Value& v = **found;
    if (auto x = detail::unsigned_of(v, Bits)) return detail::narrow<T>(*x);
    // Bad syntax, a wrong byte length and an oversized number all end here, with the same
    // expectation text.
    return std::unexpected(r.at(r.invalid_value(v, detail::expectation("an unsigned", Bits)), v));
  }
  static serial::Value write(const T& x, const serial::WriteContext& w) {
    return detail::unsigned_value(detail::widen(x), Bits, w);
  }
};

// Here too `Bits` may not exceed the width of `T`. `signed_of` has no case for raw bytes, so this
// form has no fixed-width binary encoding, unlike `Uint`.
template <class T, unsigned Bits>
struct Int {
  static std::expected<T, serial::Error> read(serial::Reader& r) {
    auto found = r.text_scalar();
    if (!found) return std::unexpected(std::move(found.error()));
    const serial::Value& v = **found;
    if (auto x = detail::signed_of(v, Bits)) return detail::narrow_signed<T>(*x);
    return std::unexpected(r.at(r.invalid_value(v, detail::expectation("a signed", Bits)), v));
  }
  static serial::Value write(const T& x, const serial::WriteContext&) {
    return serial::Value::text(detail::signed_text(detail::widen_signed(x)));
  }
};

// Differs from `Uint` in writing decimal, not hex, in text formats. Reading an unsigned key still
// accepts "0x" text, because it shares `unsigned_of`.
template <class T>
struct IntKey {
  // The range follows from the key type: a 2-byte signed key takes "-32768" and refuses "32768".
  static constexpr unsigned kBits = 8 * sizeof(T);
  static std::expected<T, serial::Error> read(serial::Reader& r) {
    auto found = r.text_scalar();
    if (!found) return std::unexpected(std::move(found.error()));
    const serial::Value& v = **found;
    if constexpr (std::is_signed_v<T>) {
      if (auto x = detail::signed_of(v, kBits)) return static_cast<T>(*x);
      return std::unexpected(r.at(r.invalid_value(v, detail::expectation("a signed", kBits)), v));
    } else {
      if (auto x = detail::unsigned_of(v, kBits)) return static_cast<T>(x->low64());
      return std::unexpected(r.at(r.invalid_value(v, detail::expectation("an unsigned", kBits)), v));
    }
  }
  static serial::Value write(const T& x, const serial::WriteContext& w) {
    if (w.human_readable) return serial::Value::text(std::to_string(x));
    return serial::Value::integer(x);
  }
};

template <class Elem>
struct PairOf {
  // The element type is taken from what `Elem::read` returns, so a pair form names only its
  // element form and the two cannot disagree.
  template <class T = decltype(Elem::read(std::declval<serial::Reader&>()))>
  using Item = typename T::value_type;

  static auto read(serial::Reader& r) -> std::expected<Pair<Item<>>, serial::Error> {
    // Optionals let the elements arrive one by one without needing a default constructor. Both are
    // filled once `read_tuple` succeeds with its count of 2, and they are not touched if it fails.
    std::optional<Item<>> a;
    std::optional<Item<>> b;
    auto done = detail::read_tuple(r, "Pair", 2, [&](serial::Reader& er, std::size_t i) -> serial::Step {
      auto x = Elem::read(er);
      if (!x) return std::unexpected(std::move(x.error()));
      (i == 0 ? a : b).emplace(std::move(*x));
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the tuple reader read both
    return Pair<Item<>>{std::move(*a), std::move(*b)};
  }
  template <class T>
  static serial::Value write(const Pair<T>& x, const serial::WriteContext& w) {
    return serial::Value::array({Elem::write(x.first, w), Elem::write(x.second, w)});
  }
};

// Reading does not refuse a repeated key: the later value replaces the earlier one, so entries 5:
// a and then 5: b leave only 5: b.
template <class Map, class Key, class Value>
struct MapOf {
  static std::expected<Map, serial::Error> read(serial::Reader& r) {
    Map out;
    // Carries the key from the first callback to the second, which moves it into the map. The next
    // entry's `emplace` replaces the moved-from value, so the callbacks must alternate, key first.
    std::optional<typename Map::key_type> key;
    auto done = serial::read_map_entries(
        r,
        [&](serial::Reader& kr) -> serial::Step {
          auto k = Key::read(kr);
          if (!k) return std::unexpected(std::move(k.error()));
          key.emplace(std::move(*k));
          return {};
        },
        [&](serial::Reader& vr) -> serial::Step {
          auto v = Value::read(vr);
          if (!v) return std::unexpected(std::move(v.error()));
          // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a key is read before its value
          out.insert_or_assign(std::move(*key), std::move(*v));
          return {};
        });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }
  static serial::Value write(const Map& x, const serial::WriteContext& w) {
    serial::Value out = serial::Value::map();
    out.reserve(x.size());
    for (const auto& [k, v] : x) out.insert(Key::write(k, w), Value::write(v, w));
    return out;
  }
};

struct BlockNumber {
  static std::expected<std::uint64_t, serial::Error> read(serial::Reader& r);
  // Writes the bare integer even for a number that was read from a one-element sequence, so
  // reading and writing back may change the shape.
  static serial::Value write(std::uint64_t x, const serial::WriteContext&) { return serial::Value::integer(x); }
};

struct Rfc3339 {
  static std::expected<sim::UtcTime, serial::Error> read(serial::Reader& r);
  static serial::Value write(sim::UtcTime x, const serial::WriteContext&);
};

// A one-member wrapper record written as its map alone and read from the map or from a
// one-element sequence holding it.
template <class W, class MapForm>
struct Wrapper {
  static std::expected<W, serial::Error> read(serial::Reader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    // `W` must be default constructible and have a `map` member that takes what `MapForm::read`
    // yields, as well as a `kName` for the error texts.
    W out;
    // The shape is decided from the peeked kind before `MapForm` runs. Any kind but a sequence
    // goes to `MapForm`, which then reports a mismatch in its own terms.
    if (*kind != serial::Next::Seq) {
      auto m = MapForm::read(r);
      if (!m) return std::unexpected(std::move(m.error()));
      out.map = std::move(*m);
      return out;
    }
    // The callback fills `out` directly; if the sequence fails afterwards, for instance on its
    // length, `out` is dropped and only the error is returned.
    auto done = detail::read_tuple(r, W::kName, 1, [&](serial::Reader& er, std::size_t) -> serial::Step {
      auto m = MapForm::read(er);
      if (!m) return std::unexpected(std::move(m.error()));
      out.map = std::move(*m);
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }
  static serial::Value write(const W& x, const serial::WriteContext& w) { return MapForm::write(x.map, w); }
};

}  // namespace kvq::uniswap_v3::forms
