#pragma once
// A protocol for tests to derive from: an empty state, no payloads of its own, no body,
// and requests that succeed without changing anything. Tests override what they probe.
#include <memory>
#include <optional>
#include <string>

#include "kvq/revertible/empty_state.hpp"
#include "kvq/sim/protocol.hpp"

namespace kvq::engine::testing {

class StubProtocol : public sim::Protocol {
 public:
  explicit StubProtocol(const char* id) : id_(*core::Identifier::create(id)) {}

  std::string debug_text() const override { return std::string(type_tag()); }
  const core::IdentifierOrAddr& id() const override { return id_; }
  revertible::ProtocolStatePtr initial_state() const override { return std::make_unique<revertible::EmptyState>(); }
  sim::Result<std::optional<sim::TxRequest>> build_payload(const core::ArcStr&, const core::EthAddr&,
                                                           const serial::Value&) const override {
    return std::nullopt;
  }
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx&, const sim::TxRequest&) override {
    return {};
  }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value(); }

 private:
  core::IdentifierOrAddr id_;
};

}  // namespace kvq::engine::testing
