#include "kvq/fields/simulation_field_codec.hpp"

#include <array>
#include <optional>

#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::serial {

using fields::AgentProtocolField;
using fields::BaseField;
using fields::DynField;
using fields::ProtocolField;
using fields::SimulationField;

namespace {

constexpr std::array<std::string_view, 3> kVariants{"BaseField", "ProtocolField", "AgentProtocolField"};
// Record names that make the kit's expectations read "struct variant SimulationField::X".
constexpr std::array<std::string_view, 3> kShapeNames{
    "variant SimulationField::BaseField", "variant SimulationField::ProtocolField",
    "variant SimulationField::AgentProtocolField"};
constexpr std::array<std::string_view, 3> kKeys{"field", "protocol", "agent"};
constexpr std::array<Presence, 3> kPresence{Presence::Required, Presence::Required, Presence::Required};
constexpr std::array<bool, 3> kFlattened{false, false, false};

struct Parts {
  std::optional<DynField> field;
  std::optional<core::IdentifierOrAddr> protocol;
  std::optional<core::ArcStr> agent;
};

template <class T>
std::expected<void, Error> store(std::optional<T>& target, std::expected<T, Error> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  target.emplace(std::move(*read));
  return {};
}

std::expected<void, Error> read_part(void* self, std::size_t index, const Value& v, ReadContext& cx) {
  auto& parts = *static_cast<Parts*>(self);
  switch (index) {
    case 0: return store(parts.field, Codec<DynField>::read(v, cx));
    case 1: return store(parts.protocol, Codec<core::IdentifierOrAddr>::read(v, cx));
    default: {
      auto agent = Codec<core::Identifier>::read(v, cx);  // agents are identifiers
      if (!agent) return std::unexpected(std::move(agent.error()));
      parts.agent = agent->text();
      return {};
    }
  }
}

}  // namespace

std::expected<SimulationField, Error> Codec<SimulationField>::read(const Value& v, ReadContext& cx) {
  auto choice = read_external(v, cx, "SimulationField", kVariants);
  if (!choice) return std::unexpected(std::move(choice.error()));
  auto body = expect_body(*choice, cx, "struct variant");
  if (!body) return std::unexpected(std::move(body.error()));
  const RecordShape shape{kShapeNames[choice->index], kKeys.data(), kPresence.data(), kFlattened.data(),
                          choice->index + 1, 0};
  Parts parts;
  if (auto r = read_record(**body, cx, shape, &parts, &read_part); !r) return std::unexpected(std::move(r.error()));
  switch (choice->index) {
    case 0: return SimulationField(BaseField{std::move(*parts.field)});
    case 1: return SimulationField(ProtocolField{std::move(*parts.field), std::move(*parts.protocol)});
    default:
      return SimulationField(
          AgentProtocolField{std::move(*parts.field), std::move(*parts.protocol), std::move(*parts.agent)});
  }
}

Value Codec<SimulationField>::write(const SimulationField& x, const WriteContext& w) {
  std::vector<Value> members;
  members.push_back(Codec<DynField>::write(x.field(), w));
  if (const auto* p = std::get_if<ProtocolField>(&x.value())) {
    members.push_back(Value::text(std::string(p->protocol.as_str())));
  } else if (const auto* a = std::get_if<AgentProtocolField>(&x.value())) {
    members.push_back(Value::text(std::string(a->protocol.as_str())));
    members.push_back(Value::text(std::string(a->agent.as_str())));
  }
  Value body;
  if (w.form == RecordForm::FieldArray) {
    body = Value::array(std::move(members));
  } else {
    body = Value::map();
    for (std::size_t i = 0; i < members.size(); ++i) body.insert(std::string(kKeys[i]), std::move(members[i]));
  }
  return external(kVariants[x.value().index()], std::move(body));
}

}  // namespace kvq::serial
