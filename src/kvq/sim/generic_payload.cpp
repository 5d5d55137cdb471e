/*
 * Holds a free-form action as a name and sorted arguments in one block that its copies share.
 * Documents are read into plain fields first, and the payload is built from those; writing goes
 * back through the same fields, so both directions follow one record description. Sorting happens
 * once, when the arguments are built, and nothing changes them afterwards, which is what lets
 * copies share them.
 */
#include "kvq/sim/generic_payload.hpp"

#include <fmt/format.h>

#include "kvq/base/expects.hpp"
#include "kvq/base/try.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::sim {

namespace {

// The arguments: a map from text to any value, members sorted by key, the last of
// two equal keys winning.
struct ArgsCodec {
  static std::expected<PayloadArgs, serial::Error> read(serial::Reader& r) {
    serial::Value out = serial::Value::object();
    KVQ_TRY(serial::read_members(r, "a map", [&](serial::Reader& mr) -> serial::Step {
      auto key = KVQ_TRY(serial::read_string(mr));
      // The reader has to be moved from the key to its value before the value is read.
      KVQ_TRY(mr.map_value());
      auto value = serial::Codec<serial::Value>::read(mr);
      if (!value) return std::unexpected(std::move(value.error()));
      out.insert(key, std::move(*value));
      return {};
    }));
    return PayloadArgs(std::move(out));
  }
  static serial::Value write(const PayloadArgs& x, const serial::WriteContext&) { return x.value(); }
};

}  // namespace

}  // namespace kvq::sim

template <>
struct kvq::serial::Description<kvq::sim::GenericPayloadFields> {
  static constexpr auto value = record<sim::GenericPayloadFields>(
      "GenericPayload", field("name", &sim::GenericPayloadFields::name).expecting("the action's name, a text"),
      field("args", &sim::GenericPayloadFields::args)
          .with<sim::ArgsCodec>()
          .expecting("the action's arguments, a map"));
};
KVQ_SERIAL_RECORD_READ_WRITE(kvq::sim::GenericPayloadFields)

std::expected<kvq::sim::GenericPayload, kvq::serial::Error> kvq::serial::Codec<kvq::sim::GenericPayload>::read(
    Reader& r) {
  auto fields = KVQ_TRY(Codec<sim::GenericPayloadFields>::read(r));
  return sim::GenericPayload(std::move(fields.name), std::move(fields.args));
}

kvq::serial::Value kvq::serial::Codec<kvq::sim::GenericPayload>::write(const sim::GenericPayload& x,
                                                                       const WriteContext& w) {
  // The temporary fields copy the name but only share the arguments, so writing does not duplicate
  // the argument tree here.
  return Codec<sim::GenericPayloadFields>::write(sim::GenericPayloadFields{x.name(), x.args()}, w);
}

namespace kvq::sim {

// A failed write becomes a placeholder rather than an error, so building a message or debug text
// does not fail on an odd value.
std::string message_json(const serial::Value& v) {
  auto text = serial::write_json(v);
  return text ? std::move(*text) : std::string("<not representable as JSON>");
}

PayloadArgs::PayloadArgs(serial::Value arguments) {
  // Callers must check outside input before this point; ArgsCodec meets the condition by starting
  // from an object.
  KVQ_EXPECTS(arguments.is_map());
  // Sorting must come before the value is stored as const and shared. Arguments given as b, a and
  // as a, b then write alike.
  arguments.sort_members();
  value_ = std::make_shared<const serial::Value>(std::move(arguments));
}

GenericPayload::GenericPayload(core::Identifier action, PayloadArgs arguments)
    : shared_(std::make_shared<Shared>(std::move(action), std::move(arguments))) {}

std::string GenericPayload::debug_text() const {
  return fmt::format("GenericPayload {{ name: Identifier({}), args: {} }}", core::debug_quote(name().as_str()),
                     message_json(args().value()));
}

// The clone shares this payload's block, and with it any checked form already kept or kept later.
std::unique_ptr<TxRequestPayload> GenericPayload::clone() const { return std::make_unique<GenericPayload>(*this); }

serial::Value GenericPayload::write_body(const serial::WriteContext& w) const {
  return serial::Codec<GenericPayload>::write(*this, w);
}

std::optional<serial::Value> GenericPayload::json_value() const {
  serial::Value out = serial::Value::map();
  out.insert("name", serial::Value::text(name().as_str()));
  // The arguments are inserted as a copy, because the shared value is const and other payloads may
  // be reading it.
  out.insert("args", args().value());
  return out;
}

// The acquire load pairs with the release made when a form is published, so a thread that sees the
// pointer also sees the finished object behind it.
const CheckedPayload* GenericPayload::checked_form() const { return shared_->form.load(std::memory_order_acquire); }

const CheckedPayload* GenericPayload::keep_checked_form(std::unique_ptr<const CheckedPayload> form) const {
  const CheckedPayload* kept = nullptr;
  if (!shared_->form.compare_exchange_strong(kept, form.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return kept;
  shared_->owned = std::move(form);
  return shared_->owned.get();
}

// Reads the payload by value, then puts it on the heap behind the base type that the registered
// body readers return.
std::expected<TxRequestPayloadPtr, serial::Error> GenericPayload::read_body(serial::Reader& body) {
  auto payload = KVQ_TRY(serial::Codec<GenericPayload>::read(body));
  return std::make_unique<GenericPayload>(std::move(payload));
}

}  // namespace kvq::sim
