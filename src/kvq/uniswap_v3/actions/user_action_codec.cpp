/*
 * Reads and writes user-level actions in their flattened form. Reading takes two passes:
 * read_user_action_args pulls out the sender and token label as the members arrive and sets the
 * others aside in a map, then read_form and read_limit work out from that map which alternative
 * each group holds. Writing is the reverse: put_form spreads the fields of each group into one
 * shared "args" map. The variant number links the steps, so the name tables and the variant of
 * operations must keep the same order.
 */
#include <array>
#include <string>
#include <type_traits>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"
#include "kvq/uniswap_v3/actions/detail/action_reading.hpp"
#include "kvq/uniswap_v3/actions/user_action.hpp"

namespace kvq::serial {
namespace {

using namespace uniswap_v3;
using uniswap_v3::detail::kAlternative;
using uniswap_v3::detail::kFormName;

// Indexed by the variant number, so the order must match kUserActionNames.
constexpr std::array<std::string_view, 4> kUserActionStructs = {
    "struct variant PyUniswapV3Action::Mint", "struct variant PyUniswapV3Action::Burn",
    "struct variant PyUniswapV3Action::Swap", "struct variant PyUniswapV3Action::Collect"};

// One alternative on the members set aside: all its keys once, each value
// readable. The tick pair matches its keys by name only and ignores other keys;
// the other alternatives also take a key's index and fail on a key of another kind.
template <class Alt>
std::optional<Alt> read_alternative(const Value& rest) {
  constexpr bool tick = std::is_same_v<Alt, PrefixTick>;
  // Without all the keys the alternative does not apply, which is no error yet: the next one may
  // still fit.
  auto picked = uniswap_v3::detail::pick_members(rest, kAlternative<Alt>.names(), !tick, !tick);
  if (!picked) return std::nullopt;
  Alt out{};
  bool ok = true;
  std::size_t i = 0;
  uniswap_v3::detail::for_each_field(out, [&](std::string_view, auto& slot) {
    if (!ok) return;
    // Values are taken by position, so names() must list the keys in the order for_each_field
    // visits the fields.
    auto x = from_value<std::decay_t<decltype(slot)>>(*(*picked)[i++]);
    if (x)
      slot = std::move(*x);
    else
      ok = false;
  });
  if (!ok) return std::nullopt;
  return out;
}

// A group: its alternatives tried in order, the first that reads wins.
template <class Form>
std::expected<Form, Error> read_form(const Value& rest) {
  std::optional<Form> out;
  // The fold stops trying once `out` is filled. With only "amount0" in a mint, LiquidityAmount
  // fails for want of "amount", Token0Amount reads, and the two later alternatives are not tried.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((out || (out = [&]() -> std::optional<Form> {
        if (auto alt = read_alternative<std::variant_alternative_t<I, Form>>(rest)) return Form(*alt);
        return std::nullopt;
      }())),
     ...);
  }(std::make_index_sequence<std::variant_size_v<Form>>());
  // Why each alternative failed is dropped; the error names only the group.
  if (!out) return std::unexpected(untagged_mismatch(kFormName<Form>));
  return *std::move(out);
}

// The price limit is looked up by key, not tried: "price_limit" first; a value that
// does not read fails the action.
std::expected<std::optional<SwapLimit>, Error> read_limit(const Value& rest) {
  const Value* price = rest.find("price_limit");
  if (price) return SwapLimit(PriceLimit{KVQ_TRY(from_value<sim::Amount>(*price))});
  const Value* sqrt_price = rest.find("sqrt_price_limit_x96");
  if (sqrt_price) return SwapLimit(SqrtPriceLimit{KVQ_TRY(from_value<sim::SimUint160>(*sqrt_price))});
  // Neither key is a success holding an empty limit, not an error.
  return std::optional<SwapLimit>();
}

std::expected<PyUniswapV3Action, Error> read_user_action_args(Reader& r, std::size_t variant) {
  bool from_seen = false, token_seen = false;
  std::optional<sim::ConfigEthAddr> from;
  std::optional<core::ArcStr> token_id;
  // The groups carry no tag and keys may come in any order, so an alternative can be chosen only
  // once all members are in.
  Value rest = Value::map();
  KVQ_TRY(read_members(r, kUserActionStructs[variant], [&](Reader& mr) -> Step {
    auto key = mr.value();
    if (!key) return std::unexpected(std::move(key.error()));
    KVQ_TRY(mr.map_value());
    // A key that is neither text nor bytes gets an empty name here, matches neither special case
    // and goes into `rest` unchanged.
    const auto name = key->is_text() || key->kind() == Kind::Bytes ? key->as_text() : std::string_view();
    if (name == "from") return uniswap_v3::detail::read_optional_once(mr, "from", from_seen, from);
    // Only a mint (variant 0) has a token label; for the other operations the key is set aside
    // like any other.
    if (variant == 0 && name == "token_id")
      return uniswap_v3::detail::read_optional_once(mr, "token_id", token_seen, token_id);
    auto value = mr.value();
    if (!value) return std::unexpected(std::move(value.error()));
    rest.insert(std::move(*key), std::move(*value));
    return {};
  }));
  // A lambda, so that a failure in any group comes out at one place below. Swap (variant 2) is
  // split off first because it has no tick range; its limit is read before its amount, so a bad
  // limit is the error reported when both are bad.
  auto groups = [&]() -> std::expected<PyUniswapV3Action, Error> {
    if (variant == 2) {
      auto limit = KVQ_TRY(read_limit(rest));
      return PyUniswapV3Action{Swap{from, limit, KVQ_TRY(read_form<SwapAmount>(rest))}};
    }
    auto tick = KVQ_TRY(read_form<UserTickRange>(rest));
    switch (variant) {
      case 0: return PyUniswapV3Action{Mint{from, tick, KVQ_TRY(read_form<MintAmount>(rest)), token_id}};
      case 1: return PyUniswapV3Action{Burn{from, tick, KVQ_TRY(read_form<BurnAmount>(rest))}};
      default: return PyUniswapV3Action{Collect{from, tick, KVQ_TRY(read_form<CollectAmount>(rest))}};
    }
  }();
  if (!groups) return std::unexpected(r.fail(std::move(groups.error())));
  return groups;
}

// Writes no tag, only the fields. Groups of one operation share the map, so their keys must stay
// distinct.
template <class Form>
void put_form(Value& args, const Form& form, const WriteContext& w) {
  std::visit(
      [&](const auto& alt) {
        uniswap_v3::detail::for_each_field(alt, [&](std::string_view key, const auto& value) {
          args.insert(key, Codec<std::decay_t<decltype(value)>>::write(value, w));
        });
      },
      form);
}

}  // namespace

std::expected<PyUniswapV3Action, Error> Codec<PyUniswapV3Action>::read(Reader& r) {
  return uniswap_v3::detail::read_action<PyUniswapV3Action>(r, "PyUniswapV3Action", kUserActionNames,
                                                            &read_user_action_args);
}

Value Codec<PyUniswapV3Action>::write(const PyUniswapV3Action& x, const WriteContext& w) {
  Value args = Value::map();
  std::visit(
      [&](const auto& op) {
        using Op = std::decay_t<decltype(op)>;
        // An absent option leaves its key out instead of writing a null.
        if (op.from) args.insert("from", Codec<sim::ConfigEthAddr>::write(*op.from, w));
        if constexpr (std::is_same_v<Op, Swap>) {
          if (op.limit) put_form(args, *op.limit, w);
        } else {
          put_form(args, op.tick, w);
        }
        put_form(args, op.amount, w);
        if constexpr (std::is_same_v<Op, Mint>) {
          if (op.token_id) args.insert("token_id", Codec<core::ArcStr>::write(*op.token_id, w));
        }
      },
      x.op);
  // The index into the names is the operation's place in the variant.
  return uniswap_v3::detail::named_args(kUserActionNames[x.op.index()], std::move(args));
}

}  // namespace kvq::serial
