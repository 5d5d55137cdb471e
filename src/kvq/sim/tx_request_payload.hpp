#pragma once
// What a transaction request asks its protocol to do. The engine never looks inside
// a payload: it stores, copies, prints and writes it, and hands it to the protocol,
// which recognises its own payload types with `as<P>()` and reads any other payload
// through its JSON value.
//
// In documents a payload is a one-member map from its type tag to its body, read
// through the process-wide registry of the "TxRequestPayload" interface. The generic
// payload is registered on first use; every other payload type registers its tag and
// body reader at start-up, before the first read:
//   tx_request_payload_registry().add("RawUniswapV3Action", &read_raw_action);
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/downcast.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/tag_registry.hpp"

namespace kvq::sim {

class TxRequestPayload : public Downcast<TxRequestPayload> {
 public:
  virtual ~TxRequestPayload() = default;

  // The payload's debug text, as a request's debug text shows it.
  virtual std::string debug_text() const = 0;
  virtual std::unique_ptr<TxRequestPayload> clone() const = 0;
  // The tag under which the payload type is registered for reading, and the body
  // written under that tag.
  virtual std::string_view type_tag() const = 0;
  virtual serial::Value write_body(const serial::WriteContext& w) const = 0;
  // The payload as a free-form value ({"name": ..., "args": {...}} for the generic
  // payload), through which a protocol reads a payload that is not of its own type;
  // nothing when the payload has no such form.
  virtual std::optional<serial::Value> json_value() const = 0;

 protected:
  TxRequestPayload() = default;
  TxRequestPayload(const TxRequestPayload&) = default;
  TxRequestPayload(TxRequestPayload&&) = default;
  TxRequestPayload& operator=(const TxRequestPayload&) = default;
  TxRequestPayload& operator=(TxRequestPayload&&) = default;
};

using TxRequestPayloadPtr = std::unique_ptr<TxRequestPayload>;
using TxRequestPayloadRegistry = serial::TagRegistry<TxRequestPayloadPtr>;

// The process-wide registry, holding "GenericPayload" from its first use.
TxRequestPayloadRegistry& tx_request_payload_registry();

}  // namespace kvq::sim

namespace kvq::serial {

// {tag: body}, read through `tx_request_payload_registry()`.
template <>
struct Codec<sim::TxRequestPayloadPtr> : TaggedCodec<sim::TxRequestPayloadPtr, &sim::tx_request_payload_registry> {};

}  // namespace kvq::serial
