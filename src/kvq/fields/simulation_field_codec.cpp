/*
 * Translates placed simulation fields to and from serial values, as a variant name wrapped around
 * a record, with a msgpack form on top. Reading picks the record type from the index of the
 * matched name, and writing picks the name from the index of the held alternative. The name table,
 * the switch in the reader and SimulationField::Variant must therefore keep the same order.
 */
#include "kvq/fields/simulation_field_codec.hpp"

#include <array>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::serial {

using fields::AgentProtocolField;
using fields::BaseField;
using fields::ProtocolField;
using fields::SimulationField;

namespace {

// Agents are identifiers, kept as their text.
struct AgentNameCodec {
  // Reads an Identifier instead of a bare string, then keeps only its text, because
  // AgentProtocolField stores the agent as an ArcStr.
  static std::expected<core::ArcStr, Error> read(Reader& r) {
    return read_mapped<core::Identifier>(r, [](const core::Identifier& agent) { return agent.text(); });
  }
  static Value write(const core::ArcStr& x, const WriteContext& w) { return Codec<core::ArcStr>::write(x, w); }
};

}  // namespace

// Record names that make the kit's expectations read "struct variant SimulationField::X".
template <>
struct Description<BaseField> {
  static constexpr auto value =
      record<BaseField>("variant SimulationField::BaseField", field("field", &BaseField::field));
};

template <>
struct Description<ProtocolField> {
  static constexpr auto value =
      record<ProtocolField>("variant SimulationField::ProtocolField", field("field", &ProtocolField::field),
                            field("protocol", &ProtocolField::protocol));
};

template <>
struct Description<AgentProtocolField> {
  // The order given here is also the order of a positional body: field, protocol, agent. Changing
  // it would change the meaning of arrays already written.
  static constexpr auto value = record<AgentProtocolField>(
      "variant SimulationField::AgentProtocolField", field("field", &AgentProtocolField::field),
      field("protocol", &AgentProtocolField::protocol),
      field("agent", &AgentProtocolField::agent).with<AgentNameCodec>());
};

namespace {

constexpr std::array<std::string_view, 3> kSimulationFieldVariants{"BaseField", "ProtocolField", "AgentProtocolField"};

// A failed body or record read returns its error at once. The SimulationField constructor computes
// the hash, so the document does not carry it.
template <class Body>
std::expected<SimulationField, Error> read_variant(VariantBody& b) {
  auto body = KVQ_TRY(b.body("struct variant"));
  return SimulationField(KVQ_TRY(RecordCodec<Body>::read(*body)));
}

}  // namespace

std::expected<SimulationField, Error> Codec<SimulationField>::read(Reader& r) {
  return read_external<SimulationField>(r, "SimulationField", kSimulationFieldVariants, [](VariantBody& b) {
    switch (b.index()) {
      case 0: return read_variant<BaseField>(b);
      case 1: return read_variant<ProtocolField>(b);
      // Index 2, the last of the three names; a fourth name would also land here until it gets its
      // own case.
      default: return read_variant<AgentProtocolField>(b);
    }
  });
}

Value Codec<SimulationField>::write(const SimulationField& x, const WriteContext& w) {
  // The visitor sees a const reference, so the type is decayed to the plain struct that has a
  // Description.
  Value body =
      std::visit([&](const auto& f) { return RecordCodec<std::decay_t<decltype(f)>>::write(f, w); }, x.value());
  return external(kSimulationFieldVariants[x.value().index()], std::move(body));
}

}  // namespace kvq::serial

namespace kvq::fields {

// FieldArray drops the member names but not the variant name: a ProtocolField becomes a map from
// "ProtocolField" to the array [field, protocol].
std::expected<std::string, serial::Error> simulation_field_to_msgpack(const SimulationField& field) {
  return serial::to_msgpack(field, serial::RecordForm::FieldArray);
}

std::expected<SimulationField, serial::Error> simulation_field_from_msgpack(std::string_view bytes) {
  // The reader counts the outer map too.
  return serial::from_msgpack<SimulationField>(bytes, serial::MsgpackReadOptions{.depth_limit = 1025});
}

}  // namespace kvq::fields
