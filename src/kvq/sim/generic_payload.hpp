#pragma once
// The protocol-neutral payload: an action name and a free-form object of arguments.
// It is what an agent's action carries when its protocol did not exist yet while the
// agent was built, and the shape through which a protocol reads a payload that is not
// of its own type.
#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "kvq/base/downcast.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/tx_request_payload.hpp"

namespace kvq::sim {

// What a protocol read and checked a generic payload into. The payload keeps the
// form its first reader made for every copy of it: an agent's action fires copies
// of one payload block after block, and each copy would otherwise be read and
// checked anew although its content cannot have changed.
class CheckedPayload : public Downcast<CheckedPayload> {
 public:
  virtual ~CheckedPayload() = default;

 protected:
  CheckedPayload() = default;
  CheckedPayload(const CheckedPayload&) = default;
  CheckedPayload& operator=(const CheckedPayload&) = default;
};

// The arguments of a generic payload: an object kept with its members sorted by key, so
// equal arguments always write the same bytes. Copies share it: it never changes once
// made, and an agent's action fires a copy of one payload block after block.
class PayloadArgs {
 public:
  // `arguments` must be an object.
  PayloadArgs(serial::Value arguments);

  const serial::Value& value() const { return *value_; }

 private:
  std::shared_ptr<const serial::Value> value_;
};

class GenericPayload final : public TxRequestPayload {
 public:
  static constexpr std::string_view kTag = "GenericPayload";

  GenericPayload(core::Identifier action, PayloadArgs arguments);

  std::string debug_text() const override;
  std::unique_ptr<TxRequestPayload> clone() const override;
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext& w) const override;
  // Always present: {"name": name, "args": args}.
  std::optional<serial::Value> json_value() const override;

  // The body reader registered under kTag.
  static std::expected<TxRequestPayloadPtr, serial::Error> read_body(serial::Reader& body);

  // The form kept by `keep_checked_form` on this payload or on any payload it was
  // copied from or into since; null before. It must be a function of the name and
  // the arguments alone, which are never changed once the payload is made (a
  // changed payload is a new one).
  std::shared_ptr<const CheckedPayload> checked_form() const;
  void keep_checked_form(std::shared_ptr<const CheckedPayload> form) const;

  core::Identifier name;
  PayloadArgs args;

 private:
  // Shared by copies; atomic because copies of one simulator may run on two threads.
  struct KeptForm {
    std::atomic<std::shared_ptr<const CheckedPayload>> form;
  };
  std::shared_ptr<KeptForm> kept_ = std::make_shared<KeptForm>();
};

// The compact JSON text of a free-form value, for messages; a value that JSON cannot
// hold (MessagePack text that is not UTF-8) shows as a placeholder.
std::string message_json(const serial::Value& v);

}  // namespace kvq::sim

namespace kvq::serial {

// {"name": ..., "args": {...}} or [name, args]; args must be a map with text keys.
template <>
struct Codec<sim::GenericPayload> : DeclaredRecord<sim::GenericPayload> {};

}  // namespace kvq::serial
