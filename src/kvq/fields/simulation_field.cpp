#include "kvq/fields/simulation_field.hpp"

namespace kvq::fields {

namespace {

// The key's kind (0 address, 1 identifier), then an identifier's text closed by
// 0xff, or an address's length and 20 bytes, so keys equal by bytes hash equally.
void hash_protocol(core::SipHasher13& h, const core::IdentifierOrAddr& protocol) {
  if (const auto* address = protocol.address()) {
    const auto bytes = address->to_bytes().bytes();
    h.write_u64(0);
    h.write_u64(bytes.size());
    h.write(bytes.data(), bytes.size());
  } else {
    h.write_u64(1);
    h.write(protocol.as_str());
    h.write_u8(0xff);
  }
}

std::uint64_t hash_of(const SimulationField::Variant& value) {
  core::SipHasher13 h;
  h.write_u64(value.index());
  std::visit([&](const auto& f) { f.field->hash(h); }, value);
  if (const auto* p = std::get_if<ProtocolField>(&value)) {
    hash_protocol(h, p->protocol);
  } else if (const auto* a = std::get_if<AgentProtocolField>(&value)) {
    hash_protocol(h, a->protocol);
    h.write(a->agent.as_str());
    h.write_u8(0xff);
  }
  return h.finish();
}

}  // namespace

SimulationField::SimulationField(Variant value)
    : value_(std::make_shared<const Variant>(std::move(value))), hash_(hash_of(*value_)) {}

bool SimulationField::same_variant(const SimulationField& a, const SimulationField& b) {
  return *a.value_ == *b.value_;
}

const DynField& SimulationField::field() const {
  return std::visit([](const auto& f) -> const DynField& { return f.field; }, *value_);
}

}  // namespace kvq::fields
