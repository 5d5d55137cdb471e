#include "kvq/fields/simulation_field.hpp"

namespace kvq::fields {

namespace {

// Address keys feed their bytes, so that keys equal by bytes hash equally.
void hash_protocol(core::SipHasher13& h, const core::IdentifierOrAddr& protocol) {
  h.write_u8(protocol.is_address() ? 0 : 1);
  if (const auto* address = protocol.address()) {
    const auto bytes = address->to_bytes().bytes();
    h.write(bytes.data(), bytes.size());
  } else {
    h.write(protocol.as_str());
    h.write_u8(0xff);
  }
}

}  // namespace

const DynField& SimulationField::field() const {
  return std::visit([](const auto& f) -> const DynField& { return f.field; }, value_);
}

std::size_t SimulationField::hash() const {
  core::SipHasher13 h;
  h.write_u8(static_cast<std::uint8_t>(value_.index()));
  field()->hash(h);
  if (const auto* p = std::get_if<ProtocolField>(&value_)) {
    hash_protocol(h, p->protocol);
  } else if (const auto* a = std::get_if<AgentProtocolField>(&value_)) {
    hash_protocol(h, a->protocol);
    h.write(a->agent.as_str());
  }
  return static_cast<std::size_t>(h.finish());
}

}  // namespace kvq::fields
