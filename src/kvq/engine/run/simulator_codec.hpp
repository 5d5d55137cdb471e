#pragma once
// A saved simulator: {"observe_all_interval", "collect_all_observables", "time",
// "generators" (each {tag: body}), "mem_pool", "observable_mapping" ({id: [source, ...]}),
// "shared_state", "current_block", "aggregations" ([[target, [source, ...]], ...]),
// "series_history" (the observations lent to the generators: {} or [[field, [[block,
// value], ...]], ...]; optional, absent reads as none), "owed_output", "owed_requests"
// (optional)}, also read from a nine- to twelve-value array. A document that breaks
// a rule between steps (Simulator::between_steps_fault: the current block within the
// period, owed work and its mem pool) is refused, naming the field;
// requests in "mem_pool" with no "owed_requests", left by a failed step of an earlier
// release, are dropped as that release's next step dropped them. A broken simulator
// (Simulator::broken_by) is not written: writing throws its cause. A source is
// {"Generator": index}, {"Protocol": id} or "BaseField" (also {"BaseField": null}).
#include <cstdint>

#include "kvq/engine/observation/observable_source.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/nesting_limit.hpp"

namespace kvq::serial {

template <>
struct Codec<engine::ObservableSource> {
  static std::expected<engine::ObservableSource, Error> read(Reader& r);
  static Value write(const engine::ObservableSource& x, const WriteContext& w);
};

// A saved simulator holds free-form values (its agents' request arguments, wallets'
// stores) up to 16 levels below its top ({"inner": {"generators": [{"CoreObservables":
// {"agents": [{"events": [{"actions": [{"request": {"payload": {"GenericPayload":
// {"args": ...), each of which may nest as deeply as the readers take where it came
// in: a saved simulator is read with that much room, so that what is saved reads back.
inline constexpr std::uint32_t kSavedSimulatorDepthLimit = kNestingLimit + 16;

template <>
struct Codec<engine::ObserverOutputs> {
  static std::expected<engine::ObserverOutputs, Error> read(Reader& r);
  static Value write(const engine::ObserverOutputs& x, const WriteContext& w);
};

template <>
struct Codec<engine::Simulator> : DeclaredRecord<engine::Simulator> {};

}  // namespace kvq::serial
