/*
 * Wraps the raw and the user form of a pool action as transaction payloads that can be cloned,
 * written and read back. Both share one template, which leaves the format to the action's own
 * codec. register_action_payloads enters each form's reader in the payload registry under its tag.
 */
#include "kvq/uniswap_v3/actions/action_payload.hpp"

#include <mutex>

#include "kvq/base/panic.hpp"
#include "kvq/base/try.hpp"
#include "kvq/serial/enums.hpp"

namespace kvq::uniswap_v3 {

template <class Action>
std::string ActionPayload<Action>::debug_text() const {
  // The namespace is needed: a plain debug_text would find this member and not the free function.
  return uniswap_v3::debug_text(action);
}

template <class Action>
std::unique_ptr<sim::TxRequestPayload> ActionPayload<Action>::clone() const {
  return std::make_unique<ActionPayload>(*this);
}

template <class Action>
serial::Value ActionPayload<Action>::write_body(const serial::WriteContext& w) const {
  return serial::Codec<Action>::write(action, w);
}

template <class Action>
std::optional<serial::Value> ActionPayload<Action>::json_value() const {
  // Uses a default write context, whereas write_body passes on its caller's.
  return serial::Codec<Action>::write(action, serial::WriteContext{});
}

template <class Action>
std::expected<sim::TxRequestPayloadPtr, serial::Error> ActionPayload<Action>::read_body(serial::Reader& body) {
  auto action = KVQ_TRY(serial::Codec<Action>::read(body));
  return std::make_unique<ActionPayload>(std::move(action));
}

// The members are defined in this source file, so a further action type needs its own
// instantiation here to link.
template class ActionPayload<RawUniswapV3Action>;
template class ActionPayload<PyUniswapV3Action>;

void register_action_payloads() {
  static std::once_flag once;
  // Repeated or concurrent calls register once; a tag the registry refuses ends in a panic.
  std::call_once(once, [] {
    auto& registry = sim::tx_request_payload_registry();
    if (auto added = registry.add(RawActionPayload::kTag, &RawActionPayload::read_body); !added)
      kvq::panic(added.error().text());
    if (auto added = registry.add(UserActionPayload::kTag, &UserActionPayload::read_body); !added)
      kvq::panic(added.error().text());
  });
}

std::expected<UserOrRaw, serial::Error> read_user_or_raw(serial::Reader& r) {
  // The raw reader is handed over first, the user one second; both wrap their action in the same
  // UserOrRaw.
  return serial::read_untagged<UserOrRaw>(
      r, "UserOrRaw",
      [](serial::Reader& vr) -> std::expected<UserOrRaw, serial::Error> {
        return UserOrRaw(KVQ_TRY(serial::Codec<RawUniswapV3Action>::read(vr)));
      },
      [](serial::Reader& vr) -> std::expected<UserOrRaw, serial::Error> {
        return UserOrRaw(KVQ_TRY(serial::Codec<PyUniswapV3Action>::read(vr)));
      });
}

}  // namespace kvq::uniswap_v3
