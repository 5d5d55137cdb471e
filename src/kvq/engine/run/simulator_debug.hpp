#pragma once
// Debug texts of a simulator and of where its observed values come from.
#include <string>

#include "kvq/engine/observation/observable_source.hpp"
#include "kvq/engine/run/simulator.hpp"

namespace kvq::engine {

// `Generator(0)`, `Protocol(Identifier("pool"))` or `BaseField`.
std::string debug_string(const ObservableSource& source);

// `Simulator { observe_all_interval: …, collect_all_observables: …, time: …, generators:
// […], mem_pool: …, observable_mapping: {id: [source, …]}, shared_state: …,
// current_block: BlockNumber(n), aggregations: {target: [source, …]} }`; map entries
// in the maps' order.
std::string debug_string(const Simulator& simulator);

}  // namespace kvq::engine
