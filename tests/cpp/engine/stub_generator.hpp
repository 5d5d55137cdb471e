/*
 * Supplies engine tests with a generator whose only state is the identifier given at construction;
 * every call ignores its arguments and leaves the shared state alone.
 */
#pragma once
// A generator for tests: neither observable nor consumer, never any requests.
#include <memory>
#include <optional>
#include <string>

#include "kvq/engine/run/observer_outputs.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/sim/tx_generator.hpp"

namespace kvq::engine::testing {

class StubGenerator final : public sim::TxGenerator {
 public:
  // The result of create is dereferenced unchecked, so id must be text that Identifier accepts.
  explicit StubGenerator(const char* id) : id_(*core::Identifier::create(id)) {}

  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<StubGenerator>(*this); }
  std::string debug_text() const override { return "StubGenerator"; }
  const core::Identifier& id() const override { return id_; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading&, SharedState&,
                                                       const ObserverOutputs&) override {
    // A successful Result holding an empty optional: no batch, which callers can tell apart from
    // an error.
    return std::nullopt;
  }
  std::string_view type_tag() const override { return "StubGenerator"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value(); }

 private:
  core::Identifier id_;
};

}  // namespace kvq::engine::testing
