/*
 * Describes the saved form of the agent records and lets saved generators of two tags be read
 * back. Each description pairs keys with members, and the macros after them produce a record's
 * read and write from it, so changing a description changes the saved form. A parent names its
 * children as plain members, so reading a CoreObservables goes down through agents, events and
 * actions by their own codecs. The registration at the end hands the boxed readers to the
 * generator registry.
 */
#include "kvq/engine/agents/agent_codec.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

#include "kvq/base/panic.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/lang/condition_codec.hpp"
#include "kvq/serial/boxed_reader.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/eth_addr_codec.hpp"
#include "kvq/sim/tx_request_codec.hpp"

namespace kvq::engine {
namespace {

// The block an event is due at, a bare number that names its type when it is not one.
struct BlockNumberCodec {
  static std::expected<std::uint64_t, serial::Error> read(serial::Reader& r) {
    // The limit is the largest 64-bit value, which is what lets the cast below narrow the result
    // without losing digits.
    auto block = serial::read_unsigned(r, UINT64_MAX, "tuple struct BlockNumber");
    if (!block) return std::unexpected(std::move(block.error()));
    return static_cast<std::uint64_t>(*block);
  }
  static serial::Value write(std::uint64_t block, const serial::WriteContext&) { return serial::Value::uint(block); }
};

}  // namespace
}  // namespace kvq::engine

template <>
struct kvq::serial::Description<kvq::engine::AgentAction> {
  using T = kvq::engine::AgentAction;
  static constexpr auto value =
      record<T>("AgentAction", field("name", &T::name), field("condition", &T::condition, Presence::Optional),
                field("request", &T::request));
};
template <>
struct kvq::serial::Description<kvq::engine::AgentEvent> {
  using T = kvq::engine::AgentEvent;
  static constexpr auto value = record<T>("AgentEvent", field("name", &T::name),
                                          field("execute_at", &T::execute_at).with<kvq::engine::BlockNumberCodec>(),
                                          field("repeat", &T::repeat, Presence::Optional),
                                          field("actions", &T::actions), field("expected_data", &T::expected_data));
};
template <>
struct kvq::serial::Description<kvq::engine::Agent> {
  using T = kvq::engine::Agent;
  static constexpr auto value = record<T>("Agent", field("name", &T::name), field("wallet", &T::wallet),
                                          field("tokens", &T::tokens), field("events", &T::events));
};
template <>
struct kvq::serial::Description<kvq::engine::CoreObservables> {
  using T = kvq::engine::CoreObservables;
  static constexpr auto value = record<T>("CoreObservables", field("agents", &T::agents));
};

// These stand after all four descriptions: a template specialization has to be declared before the
// first use that would instantiate it.
KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::AgentAction)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::AgentEvent)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::Agent)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::CoreObservables)

namespace kvq::engine {

void register_agent_generators() {
  static std::once_flag once;
  // Later calls do nothing, and one made meanwhile from another thread waits until the first has
  // finished.
  std::call_once(once, [] {
    auto& registry = sim::tx_generator_registry();
    // A refused tag ends the program's start with the registry's text, since this function returns
    // no result to carry it.
    if (auto added = registry.add(CoreObservables::kTag, &serial::read_boxed<sim::TxGeneratorPtr, CoreObservables>);
        !added)
      kvq::panic(added.error().text());
    if (auto added = registry.add(Agent::kTag, &serial::read_boxed<sim::TxGeneratorPtr, Agent>); !added)
      kvq::panic(added.error().text());
  });
}

}  // namespace kvq::engine
