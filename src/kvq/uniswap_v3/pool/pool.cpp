#include "kvq/uniswap_v3/pool/pool.hpp"

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <utility>

#include "kvq/base/debug_quote.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/base/try.hpp"
#include "kvq/log/log.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/float_text.hpp"
#include "kvq/serial/json_schema_validator.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/payload_context.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/actions/into_raw.hpp"
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"
#include "kvq/uniswap_v3/operations/detail/pool_operations.hpp"
#include "kvq/uniswap_v3/pool/current_pool.hpp"
#include "kvq/uniswap_v3/pool/pool_caches.hpp"
#include "kvq/uniswap_v3/state/pool_state_change.hpp"
#include "kvq/uniswap_v3/state/pool_state_codec.hpp"
#include "kvq/uniswap_v3/types/pool_forms.hpp"

namespace kvq::uniswap_v3 {
namespace {

// Decimals and token symbols are written as they are, not as pool integers.
template <class T>
struct Plain {
  static std::expected<T, serial::Error> read(serial::Reader& r) { return serial::Codec<T>::read(r); }
  static serial::Value write(const T& x, const serial::WriteContext& w) { return serial::Codec<T>::write(x, w); }
};

}  // namespace
}  // namespace kvq::uniswap_v3

template <>
struct kvq::serial::Description<kvq::uniswap_v3::PoolParams> {
  using P = kvq::uniswap_v3::PoolParams;
  static constexpr auto value = record<P>(
      "UniswapV3", field("id", &P::id),
      field("token", &P::token).with<kvq::uniswap_v3::forms::PairOf<kvq::uniswap_v3::Plain<kvq::core::TokenSymbol>>>(),
      field("token_decimals", &P::token_decimals)
          .with<kvq::uniswap_v3::forms::PairOf<kvq::uniswap_v3::Plain<std::uint8_t>>>(),
      field("fee", &P::fee).with<kvq::uniswap_v3::forms::Uint<std::uint32_t, 24>>(),
      field("tick_spacing", &P::tick_spacing).with<kvq::uniswap_v3::forms::Int<kvq::wideint::I24, 24>>(),
      field("max_liquidity_per_tick", &P::max_liquidity_per_tick)
          .with<kvq::uniswap_v3::forms::Uint<kvq::wideint::u128, 128>>(),
      field("initial_state", &P::initial_state));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::PoolParams)

namespace kvq::uniswap_v3 {

using wideint::u128;

namespace {

constexpr std::string_view kTarget = "uniswap_v3_native::protocol";

const serial::JsonSchema& payload_schema() {
  static const serial::JsonSchema schema = [] {
    auto compiled = serial::JsonSchema::compile(user_or_raw_schema());
    if (!compiled) kvq::panic(compiled.error().to_string());
    return std::move(*compiled);
  }();
  return schema;
}

// A payload value read as either action family, after the schema check.
sim::Result<UserOrRaw> parse_payload(const serial::Value& value) {
  auto valid = serial::validate_json_value(value, payload_schema());
  if (!valid)
    return std::unexpected(
        sim::ErrorReport::msg(valid.error().to_string()).context("value: " + sim::message_json(value)));
  serial::ValueReader reader(value);
  auto action = read_user_or_raw(reader);
  if (!action)
    return std::unexpected(sim::ErrorReport::msg(action.error().text())
                               .context("Invalid JSON after validation")
                               .context("value: " + sim::message_json(value)));
  return std::move(*action);
}

// A generic payload read as the pool reads it; what the read gives depends on the
// payload alone, so the first read is kept with the payload for all its copies.
struct CheckedAction final : sim::CheckedPayload {
  explicit CheckedAction(UserOrRaw a) : action(std::move(a)) {}
  UserOrRaw action;
};

// The form kept with the payload, read and kept on first use; none when the payload
// keeps a form of another reader's, and then it is read anew at every use.
sim::Result<const CheckedAction*> checked_generic(const sim::GenericPayload& payload) {
  const sim::CheckedPayload* kept = payload.checked_form();
  if (kept == nullptr)
    kept =
        payload.keep_checked_form(std::make_unique<const CheckedAction>(KVQ_TRY(parse_payload(*payload.json_value()))));
  return kept->as<CheckedAction>();
}

sim::Result<RawUniswapV3Action> resolve(const PyUniswapV3Action& action, const PoolParams& pool,
                                        const UniswapV3State& current, const core::EthAddr& sender) {
  auto converted = into_raw(action, CurrentPool(pool, current), sender);
  if (!converted) return std::unexpected(sim::ErrorReport::msg(converted.error().message));
  return std::move(*converted);
}

// A raw action as it is, a user-level one converted. The action is read where it lies
// (in the payload, or in the form kept with it): it is copied only as the raw action.
sim::Result<RawUniswapV3Action> resolve(const UserOrRaw& action, const PoolParams& pool, const UniswapV3State& current,
                                        const core::EthAddr& sender) {
  if (const auto* raw = std::get_if<RawUniswapV3Action>(&action)) return *raw;
  return resolve(std::get<PyUniswapV3Action>(action), pool, current, sender);
}

// A payload other than a raw action, read and converted against `current`.
sim::Result<RawUniswapV3Action> converted_action(const PoolParams& pool, const sim::TxRequest& request,
                                                 const UniswapV3State& current) {
  if (const auto* user = request.payload->as<UserActionPayload>())
    return resolve(user->action, pool, current, request.sender);
  if (const auto* generic = request.payload->as<sim::GenericPayload>()) {
    if (const CheckedAction* checked = KVQ_TRY(checked_generic(*generic)))
      return resolve(checked->action, pool, current, request.sender);
  }
  std::optional<serial::Value> value = request.payload->json_value();
  if (!value)
    return std::unexpected(sim::ErrorReport::msg(
        fmt::format("{} cannot be parsed for protocol {}", sim::debug_string(request), pool.id.as_str())));
  UserOrRaw parsed = KVQ_TRY(parse_payload(*value));
  if (auto* raw = std::get_if<RawUniswapV3Action>(&parsed)) return std::move(*raw);
  return resolve(std::get<PyUniswapV3Action>(parsed), pool, current, request.sender);
}

// The request's payload as a raw action: a raw one taken out of it, any other read and
// converted against `current`.
sim::Result<RawUniswapV3Action> raw_action(const PoolParams& pool, sim::TxRequest& request,
                                           const UniswapV3State& current) {
  if (auto* raw = request.payload->as<RawActionPayload>()) return std::move(raw->action);
  return converted_action(pool, request, current);
}

// The label a mint of either family gives its position; none for another action.
template <class Action>
std::optional<core::ArcStr> mint_label(const Action& action) {
  return std::visit(
      [](const auto& op) -> std::optional<core::ArcStr> {
        if constexpr (requires { op.token_id; }) {
          return op.token_id;
        } else {
          return std::nullopt;
        }
      },
      action.op);
}

std::string request_debug_text(const core::IdentifierOrAddr& protocol, const core::EthAddr& sender, double order,
                               const RawUniswapV3Action& action) {
  return fmt::format("TypedTxRequest {{ protocol: {}, sender: EthAddr({}), order: {}, payload: {} }}",
                     sim::debug_string(protocol), sender.to_string(), serial::float_debug(order), debug_text(action));
}

// The action's `from`, or the request's sender.
core::EthAddr owner_of(const RawUniswapV3Action& action, const core::EthAddr& sender) {
  return std::visit([&](const auto& op) -> core::EthAddr { return op.from ? op.from->addr : sender; }, action.op);
}

// A burn or a collect by an agent of a range where it holds nothing (no position, or
// one with no liquidity and nothing owed) takes nothing, or fails: most often a range
// that is not the one minted (other bounds, a price range that became other ticks).
// The run goes on as the pool says; one warning names the agent and the range, and the
// run is told the request took nothing.
void warn_unheld_range(const detail::PoolCall& call, const core::EthAddr& owner, std::string_view operation,
                       const PrefixTick& tick) {
  const detail::Owner found = detail::find_owner(call, owner);
  if (found.wallet == nullptr) return;  // not an agent: a replayed call, say
  const TickRange range{tick.tick_lower.value, tick.tick_upper.value};
  const PoolWriter::Lent<Position> position = call.state.find_position(owner, range);
  if (position && (position->liquidity != 0 || position->tokens_owed.first != 0 || position->tokens_owed.second != 0))
    return;
  std::string unheld = fmt::format(
      "{} on pool {} of the range tick_lower {}, tick_upper {}, where the agent holds no position (no "
      "liquidity, nothing owed)",
      operation, call.pool.id.as_str(), range.lower.value(), range.upper.value());
  KVQ_WARN(kTarget, "agent {}: {}", found.wallet->agent_name.as_str(), unheld);
  if (call.shared.took_nothing != nullptr) *call.shared.took_nothing = std::move(unheld);
}

}  // namespace

std::string debug_string(const TypedTxRequest& request) {
  return request_debug_text(request.protocol, request.sender, request.order, request.payload);
}

std::string UniswapV3::debug_text() const {
  const PoolParams& p = params_;
  return fmt::format(
      "UniswapV3 {{ id: {}, token: Pair({}, {}), token_decimals: Pair({}, {}), fee: {}, tick_spacing: {}, "
      "max_liquidity_per_tick: {}, initial_state: {} }}",
      sim::debug_string(p.id), kvq::debug_quote(p.token.first.as_str()), kvq::debug_quote(p.token.second.as_str()),
      p.token_decimals.first, p.token_decimals.second, p.fee, p.tick_spacing.value(),
      wideint::to_string(wideint::U256::from_u128(p.max_liquidity_per_tick)),
      sim::message_json(serial::Codec<UniswapV3State>::write(p.initial_state, serial::WriteContext{})));
}

revertible::ProtocolStatePtr UniswapV3::initial_state() const {
  return std::make_unique<UniswapV3ProtocolState>(params_.initial_state);
}

sim::Result<std::optional<sim::TxRequest>> UniswapV3::build_payload(const core::ArcStr& source,
                                                                    const core::EthAddr& sender,
                                                                    const serial::Value& payload) const {
  UserOrRaw action = KVQ_TRY(parse_payload(payload));
  sim::TxRequestPayloadPtr boxed = std::visit(
      [](auto a) -> sim::TxRequestPayloadPtr { return std::make_unique<ActionPayload<decltype(a)>>(std::move(a)); },
      std::move(action));
  return sim::TxRequest(params_.id, source, sender, 0.0, std::move(boxed));
}

sim::Result<TypedTxRequest> UniswapV3::into_typed_tx_request(sim::TxRequest&& request,
                                                             const UniswapV3State& current) const {
  RawUniswapV3Action raw = KVQ_TRY(raw_action(params_, request, current));
  return TypedTxRequest{std::move(request.protocol), std::move(request.source), request.sender, request.order,
                        std::move(raw)};
}

sim::Result<void> UniswapV3::execute(const sim::ClockReading& clock, sim::SharedStateCtx& state,
                                     const sim::TxRequest& request) {
  // The state is found once, for the conversion and the writes; a request that fails
  // its conversion has written nothing.
  PoolWriter writer(revertible::protocol_state_mut(state.protocol_states, params_.id, caches_->executed_state_at),
                    &caches_->variance_memo.get(), &caches_->undo_buffer.get());
  const auto apply = [&](const RawUniswapV3Action& action) {
    KVQ_DEBUG(kTarget, "Execute {}", request_debug_text(request.protocol, request.sender, request.order, action));
    return apply_action(clock, state, writer, request.sender, action);
  };
  // A raw action is applied where it lies in the payload, as the request came; any other
  // is read and converted first.
  if (const auto* raw = request.payload->as<RawActionPayload>()) return apply(raw->action);
  return apply(KVQ_TRY(converted_action(params_, request, writer.get())));
}

std::optional<core::ArcStr> mint_label(const UserOrRaw& action) {
  return std::visit([](const auto& family) { return mint_label(family); }, action);
}

std::optional<core::ArcStr> UniswapV3::labelled_position(const sim::TxRequest& request) const {
  if (const auto* raw = request.payload->as<RawActionPayload>()) return mint_label(raw->action);
  if (const auto* user = request.payload->as<UserActionPayload>()) return mint_label(user->action);
  if (const auto* generic = request.payload->as<sim::GenericPayload>()) {
    auto checked = checked_generic(*generic);
    if (checked && *checked != nullptr) return mint_label((*checked)->action);
  }
  std::optional<serial::Value> value = request.payload->json_value();
  if (!value) return std::nullopt;
  auto parsed = parse_payload(*value);
  return parsed ? mint_label(*parsed) : std::nullopt;
}

sim::Result<void> UniswapV3::apply_action(const sim::ClockReading& clock, sim::SharedStateCtx& state,
                                          PoolWriter& writer, const core::EthAddr& sender,
                                          const RawUniswapV3Action& action) const {
  const detail::PoolCall call{
      params_, clock, state, writer, &state.spot_oracle, &caches_->holding_places, &caches_->owner_place};
  const core::EthAddr owner = owner_of(action, sender);
  auto result = std::visit(
      [&](const auto& op) -> sim::Result<void> {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, RawMint>) {
          return detail::mint(call, owner, op);
        } else if constexpr (std::is_same_v<Op, RawBurn>) {
          warn_unheld_range(call, owner, "burn", op.tick);
          return detail::burn_action(call, owner, op);
        } else if constexpr (std::is_same_v<Op, RawSwap>) {
          auto swapped = detail::swap(call, owner, op);
          if (!swapped) return std::unexpected(std::move(swapped.error()));
          return {};
        } else {
          warn_unheld_range(call, owner, "collect", op.tick);
          return detail::collect(call, owner, op);
        }
      },
      action.op);
  writer.commit();
  return result;
}

serial::Value UniswapV3::write_body(const serial::WriteContext& w) const {
  return serial::Codec<PoolParams>::write(params_, w);
}

u128 tick_spacing_to_max_liquidity_per_tick(wideint::I24 tick_spacing) {
  if (tick_spacing.value() == 0) kvq::panic(kvq::kDivideByZero);
  const std::int64_t spacing = std::abs(static_cast<std::int64_t>(tick_spacing.value()));
  const std::int64_t ticks = 2 * (887272 / spacing) + 1;
  return ~u128{0} / static_cast<u128>(ticks);
}

void register_pool() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_action_payloads();
    register_pool_state();
    register_pool_fields();
    auto read = [](serial::Reader& body) -> std::expected<sim::ProtocolPtr, serial::Error> {
      auto params = KVQ_TRY(serial::Codec<PoolParams>::read(body));
      return std::make_unique<UniswapV3>(std::move(params));
    };
    if (auto added = sim::protocol_registry().add(UniswapV3::kTag, read); !added) kvq::panic(added.error().text());
  });
}

HeldCaches::HeldCaches() : caches_(std::make_unique<PoolCaches>()) {}
HeldCaches::HeldCaches(const HeldCaches& other) : caches_(std::make_unique<PoolCaches>(*other.caches_)) {}
HeldCaches& HeldCaches::operator=(const HeldCaches& other) {
  *caches_ = *other.caches_;
  return *this;
}
HeldCaches::~HeldCaches() = default;

}  // namespace kvq::uniswap_v3
