#pragma once
// The pool actions as transaction-request payloads: the raw and the user-level
// action each travel under their own tag ("RawUniswapV3Action", "PyUniswapV3Action")
// of the payload registry. A generic payload {name, args} addressed to the pool is
// read as either, raw first (`read_user_or_raw`), after it passed the schema of both
// (`user_or_raw_schema`).
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kvq/serial/codec.hpp"
#include "kvq/sim/tx_request_payload.hpp"
#include "kvq/uniswap_v3/actions/raw_action.hpp"
#include "kvq/uniswap_v3/actions/user_action.hpp"

namespace kvq::uniswap_v3 {

// The registry tag of each action family.
template <class Action>
struct ActionTag;
template <>
struct ActionTag<RawUniswapV3Action> {
  static constexpr std::string_view value = "RawUniswapV3Action";
};
template <>
struct ActionTag<PyUniswapV3Action> {
  static constexpr std::string_view value = "PyUniswapV3Action";
};

template <class Action>
class ActionPayload final : public sim::TxRequestPayload {
 public:
  static constexpr std::string_view kTag = ActionTag<Action>::value;

  explicit ActionPayload(Action a) : action(std::move(a)) {}

  std::string debug_text() const override;
  std::unique_ptr<sim::TxRequestPayload> clone() const override;
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext& w) const override;
  // The written form, {"name": ..., "args": {...}}.
  std::optional<serial::Value> json_value() const override;

  // The body reader registered under kTag.
  static std::expected<sim::TxRequestPayloadPtr, serial::Error> read_body(serial::Reader& body);

  Action action;
};

using RawActionPayload = ActionPayload<RawUniswapV3Action>;
using UserActionPayload = ActionPayload<PyUniswapV3Action>;

// Adds both tags to the process-wide payload registry; call once at start-up,
// before the first payload is read (later calls do nothing).
void register_action_payloads();

// Either action family; reading tries the raw form first and, when neither reads,
// fails with "data did not match any variant of untagged enum UserOrRaw".
using UserOrRaw = std::variant<RawUniswapV3Action, PyUniswapV3Action>;
std::expected<UserOrRaw, serial::Error> read_user_or_raw(serial::Reader& r);

// The draft-07 schema that payload values addressed to the pool are checked against,
// titled "UserOrRaw_for_RawUniswapV3Action_and_PyUniswapV3Action"; generated at each
// call, for the pool to compile once and keep.
serial::Value user_or_raw_schema();

}  // namespace kvq::uniswap_v3
