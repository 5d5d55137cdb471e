#pragma once
// The protocol-neutral payload: an action name and a free-form object of arguments.
// It is what an agent's action carries when its protocol did not exist yet while the
// agent was built, and the shape through which a protocol reads a payload that is not
// of its own type.
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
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

// The name and the arguments of a generic payload as its documents hold them.
struct GenericPayloadFields {
  core::Identifier name;
  PayloadArgs args;
};

// Copies share one block holding the name, the arguments and the kept form: an agent's
// action fires a copy of one payload block after block, and a copy then costs one
// reference count.
class GenericPayload final : public TxRequestPayload {
 public:
  static constexpr std::string_view kTag = "GenericPayload";

  GenericPayload(core::Identifier action, PayloadArgs arguments);
  // A move copies too, so no payload is ever left without its block.
  GenericPayload(const GenericPayload&) = default;
  GenericPayload& operator=(const GenericPayload&) = default;
  ~GenericPayload() override = default;

  const core::Identifier& name() const { return shared_->name; }
  const PayloadArgs& args() const { return shared_->args; }

  std::string debug_text() const override;
  std::unique_ptr<TxRequestPayload> clone() const override;
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext& w) const override;
  // Always present: {"name": name, "args": args}.
  std::optional<serial::Value> json_value() const override;

  // The body reader registered under kTag.
  static std::expected<TxRequestPayloadPtr, serial::Error> read_body(serial::Reader& body);

  // The form kept by `keep_checked_form` on this payload or on any payload it was
  // copied from or into since; null before. It lives as long as any of those copies.
  // It must be a function of the name and the arguments alone, which are never
  // changed once the payload is made (a changed payload is a new one), so the first
  // form kept stays: a later one is dropped. Reading it takes no reference count, as
  // every request fired from an agent's action reads it.
  const CheckedPayload* checked_form() const;
  void keep_checked_form(std::unique_ptr<const CheckedPayload> form) const;

 private:
  // `form` is atomic because copies of one simulator may run on two threads, and
  // `owned` is written once, by the first keeper, under `keeping`.
  struct Shared {
    Shared(core::Identifier action, PayloadArgs arguments) : name(std::move(action)), args(std::move(arguments)) {}
    core::Identifier name;
    PayloadArgs args;
    std::atomic<const CheckedPayload*> form = nullptr;
    std::unique_ptr<const CheckedPayload> owned;
    std::mutex keeping;
  };
  std::shared_ptr<Shared> shared_;
};

// The compact JSON text of a free-form value, for messages; a value that JSON cannot
// hold (MessagePack text that is not UTF-8) shows as a placeholder.
std::string message_json(const serial::Value& v);

}  // namespace kvq::sim

namespace kvq::serial {

// {"name": ..., "args": {...}} or [name, args]; args must be a map with text keys.
template <>
struct Codec<sim::GenericPayloadFields> : DeclaredRecord<sim::GenericPayloadFields> {};
template <>
struct Codec<sim::GenericPayload> {
  static std::expected<sim::GenericPayload, Error> read(Reader& r);
  static Value write(const sim::GenericPayload& x, const WriteContext& w);
};

}  // namespace kvq::serial
