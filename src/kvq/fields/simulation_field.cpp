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

}  // namespace

const DynField& SimulationField::field() const {
  return std::visit([](const auto& f) -> const DynField& { return f.field; }, value_);
}

std::uint64_t SimulationField::compute_hash() const {
  core::SipHasher13 h;
  h.write_u64(value_.index());
  field()->hash(h);
  if (const auto* p = std::get_if<ProtocolField>(&value_)) {
    hash_protocol(h, p->protocol);
  } else if (const auto* a = std::get_if<AgentProtocolField>(&value_)) {
    hash_protocol(h, a->protocol);
    h.write(a->agent.as_str());
    h.write_u8(0xff);
  }
  return h.finish();
}

}  // namespace kvq::fields
