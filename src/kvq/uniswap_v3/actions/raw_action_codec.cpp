/*
 * Reads and writes raw actions as a name with a map of arguments. Reading dispatches on the
 * variant's index: a swap's members are matched directly, while the other actions set unclaimed
 * members aside in a map, from which the tick pair and requested amounts are then picked. Writing
 * flattens the same parts back into one argument map. The variant's alternatives, kRawActionNames
 * and the index tests here must therefore keep one order.
 */
#include <array>
#include <string>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"
#include "kvq/uniswap_v3/actions/detail/action_reading.hpp"
#include "kvq/uniswap_v3/actions/raw_action.hpp"

namespace kvq::serial {
namespace {

using namespace uniswap_v3;
using uniswap_v3::detail::pick_members;

// Indexed by variant number, like kRawActionNames; these names are handed to read_members to
// describe what is being read.
constexpr std::array<std::string_view, 4> kRawActionStructs = {
    "struct variant RawUniswapV3Action::RawMint", "struct variant RawUniswapV3Action::RawBurn",
    "struct variant RawUniswapV3Action::RawSwap", "struct variant RawUniswapV3Action::RawCollect"};
using uniswap_v3::detail::kRawRequestedNames;
using uniswap_v3::detail::kRawSwapNames;
using uniswap_v3::detail::kRawTickNames;

// Dereferences v without a test, so the caller must pass a pointer to a present value.
template <class T>
std::expected<T, Error> held(const Value* v) {
  return from_value<T>(*v);
}

// Results are taken by position: the first name in kRawTickNames must be the lower tick and the
// second the upper.
std::expected<PrefixTick, Error> pick_tick(const Value& rest) {
  auto v = KVQ_TRY(pick_members(rest, kRawTickNames, false, false));
  return PrefixTick{KVQ_TRY(held<sim::SimInt24>(v[0])), KVQ_TRY(held<sim::SimInt24>(v[1]))};
}

// The arguments of raw_mint, raw_burn and raw_collect: "from" (and "amount",
// "token_id" where they belong) taken as they come, the rest set aside for the
// tick pair and the requested amounts.
struct FlattenedArgs {
  // The optional members need their own flags, because an empty optional cannot tell a key not yet
  // seen from one read as empty. The amount must hold a value once read, so its optional serves as
  // its own flag.
  bool from_seen = false, token_seen = false;
  std::optional<sim::ConfigEthAddr> from;
  std::optional<sim::SimUint128> amount;
  std::optional<core::ArcStr> token_id;
  Value rest = Value::map();
};

std::expected<FlattenedArgs, Error> read_flattened_args(Reader& r, std::size_t variant) {
  FlattenedArgs a;
  // In a raw_collect an "amount" key, and outside raw_mint a "token_id" key, is not claimed here
  // and goes to rest with the others.
  const bool has_amount = variant != 3, has_token = variant == 0;
  KVQ_TRY(read_members(r, kRawActionStructs[variant], [&](Reader& mr) -> Step {
    auto key = mr.value();
    if (!key) return std::unexpected(std::move(key.error()));
    KVQ_TRY(mr.map_value());
    // A key that is neither text nor bytes matches none of the names and is kept in rest instead
    // of being refused at this point.
    const auto name = key->is_text() || key->kind() == Kind::Bytes ? key->as_text() : std::string_view();
    if (name == "from") return uniswap_v3::detail::read_optional_once(mr, "from", a.from_seen, a.from);
    if (has_amount && name == "amount") return uniswap_v3::detail::read_required_once(mr, "amount", a.amount);
    if (has_token && name == "token_id")
      return uniswap_v3::detail::read_optional_once(mr, "token_id", a.token_seen, a.token_id);
    auto value = mr.value();
    if (!value) return std::unexpected(std::move(value.error()));
    // Ticks and requested amounts are not decoded until the whole map has been read, so their keys
    // may come in any order among the others.
    a.rest.insert(std::move(*key), std::move(*value));
    return {};
  }));
  // Checked before the ticks are picked, so a mint or burn lacking both reports the amount.
  if (has_amount && !a.amount) return std::unexpected(r.fail(errors::missing_field("amount")));
  return a;
}

// Nothing is flattened into a swap, so its keys are matched as they arrive and unknown ones are
// skipped without being stored.
std::expected<RawSwap, Error> read_swap_args(Reader& r) {
  RawSwap s;
  bool from_seen = false, limit_seen = false;
  std::optional<bool> zero_for_one;
  std::optional<sim::SimInt256> amount;
  KVQ_TRY(read_members(r, kRawActionStructs[2], [&](Reader& mr) -> Step {
    auto key = mr.value();
    if (!key) return std::unexpected(std::move(key.error()));
    const auto m = uniswap_v3::detail::match_key(*key, kRawSwapNames, true);
    if (m.invalid) return std::unexpected(mr.fail(mr.invalid_type(*key, "field identifier")));
    KVQ_TRY(mr.map_value());
    // The case numbers are positions in kRawSwapNames and must change along with it. A key with no
    // match takes the array's size as its index, which lands in the default.
    switch (m.index.value_or(kRawSwapNames.size())) {
      case 0: return uniswap_v3::detail::read_optional_once(mr, "from", from_seen, s.from);
      case 1: return uniswap_v3::detail::read_required_once(mr, "zero_for_one", zero_for_one);
      case 2: return uniswap_v3::detail::read_required_once(mr, "amount_specified", amount);
      case 3:
        return uniswap_v3::detail::read_optional_once(mr, "sqrt_price_limit_x96", limit_seen, s.sqrt_price_limit_x96);
      default: return mr.skip();
    }
  }));
  // The direction and the amount are required, the direction being reported first; the sender and
  // the price limit may be left out.
  if (!zero_for_one) return std::unexpected(r.fail(errors::missing_field("zero_for_one")));
  if (!amount) return std::unexpected(r.fail(errors::missing_field("amount_specified")));
  s.zero_for_one = *zero_for_one;
  s.amount_specified = *amount;
  return s;
}

std::expected<RawUniswapV3Action, Error> read_raw_action_args(Reader& r, std::size_t variant) {
  if (variant == 2) return RawUniswapV3Action{KVQ_TRY(read_swap_args(r))};
  auto a = KVQ_TRY(read_flattened_args(r, variant));
  auto tick = pick_tick(a.rest);
  // Errors from picking and decoding the stored values arise outside the reader, so they are
  // passed through r.fail here, as are those of the requested amounts below.
  if (!tick) return std::unexpected(r.fail(std::move(tick.error())));
  switch (variant) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read_flattened_args requires the amount
    case 0: return RawUniswapV3Action{RawMint{a.from, *tick, *a.amount, a.token_id}};
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): as above
    case 1: return RawUniswapV3Action{RawBurn{a.from, *tick, *a.amount}};
    default: {
      // Picks from the same stored map as the ticks did, this time for the two requested amounts,
      // again by position.
      auto picked = pick_members(a.rest, kRawRequestedNames, false, false);
      if (!picked) return std::unexpected(r.fail(std::move(picked.error())));
      auto amount0 = held<sim::SimUint128>((*picked)[0]);
      if (!amount0) return std::unexpected(r.fail(std::move(amount0.error())));
      auto amount1 = held<sim::SimUint128>((*picked)[1]);
      if (!amount1) return std::unexpected(r.fail(std::move(amount1.error())));
      return RawUniswapV3Action{RawCollect{a.from, *tick, AmountRequested{*amount0, *amount1}}};
    }
  }
}

template <class T>
void put(Value& map, std::string_view key, const T& x, const WriteContext& w) {
  map.insert(key, Codec<T>::write(x, w));
}

// An absent value leaves its key out of the map altogether.
template <class T>
void put_present(Value& map, std::string_view key, const std::optional<T>& x, const WriteContext& w) {
  if (x) put(map, key, *x, w);
}

void put_tick(Value& map, const PrefixTick& t, const WriteContext& w) {
  put(map, "tick_lower", t.tick_lower, w);
  put(map, "tick_upper", t.tick_upper, w);
}

}  // namespace

std::expected<RawUniswapV3Action, Error> Codec<RawUniswapV3Action>::read(Reader& r) {
  return uniswap_v3::detail::read_action<RawUniswapV3Action>(r, "RawUniswapV3Action", kRawActionNames,
                                                             &read_raw_action_args);
}

// Members are inserted in a fixed order, starting with the sender if present, then the ticks, then
// the amounts, so equal actions are written alike.
Value Codec<RawUniswapV3Action>::write(const RawUniswapV3Action& x, const WriteContext& w) {
  Value args = Value::map();
  std::visit(
      [&](const auto& op) {
        using Op = std::decay_t<decltype(op)>;
        put_present(args, "from", op.from, w);
        if constexpr (std::is_same_v<Op, RawSwap>) {
          args.insert("zero_for_one", Value::boolean(op.zero_for_one));
          put(args, "amount_specified", op.amount_specified, w);
          put_present(args, "sqrt_price_limit_x96", op.sqrt_price_limit_x96, w);
        } else {
          put_tick(args, op.tick, w);
          if constexpr (std::is_same_v<Op, RawCollect>) {
            put(args, "amount_0_requested", op.amount_requested.amount_0_requested, w);
            put(args, "amount_1_requested", op.amount_requested.amount_1_requested, w);
          } else {
            put(args, "amount", op.amount, w);
          }
          // Goes through put and not put_present, so a mint's token_id key is written even when it
          // has no value, unlike from.
          if constexpr (std::is_same_v<Op, RawMint>) put(args, "token_id", op.token_id, w);
        }
      },
      x.op);
  // The name comes from the variant's index, so reordering the alternatives without
  // kRawActionNames would write actions under the wrong names.
  return uniswap_v3::detail::named_args(kRawActionNames[x.op.index()], std::move(args));
}

}  // namespace kvq::serial
