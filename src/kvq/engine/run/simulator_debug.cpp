/*
 * Builds debug text for a simulator from nested pieces: the joining helpers take a function per
 * element, so sources, fields and generators each supply their own text. Broken simulators are
 * rendered too, as nothing here calls `refuse_if_broken`.
 */
#include "kvq/engine/run/simulator_debug.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "kvq/engine/state/shared_state_debug.hpp"
#include "kvq/engine/texts/field_debug.hpp"
#include "kvq/sim/simulation_time_codec.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::engine {
namespace {

template <class Items, class F>
std::string list(const Items& items, F&& each) {
  std::vector<std::string> texts;
  for (const auto& item : items) texts.push_back(each(item));
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

// Entries appear in the container's own iteration order. In the format string the doubled braces
// are literal ones around a single placeholder, so no entries give `{}` and two give `{a: 1, b:
// 2}`.
template <class Map, class K, class V>
std::string map(const Map& entries, K&& key, V&& value) {
  std::vector<std::string> texts;
  for (const auto& [k, v] : entries) texts.push_back(fmt::format("{}: {}", key(k), value(v)));
  return fmt::format("{{{}}}", fmt::join(texts, ", "));
}

}  // namespace

std::string debug_string(const ObservableSource& source) {
  if (const auto* g = std::get_if<ObservableSource::Generator>(&source.value))
    return fmt::format("Generator({})", g->index);
  if (const auto* p = std::get_if<ObservableSource::Protocol>(&source.value))
    return fmt::format("Protocol({})", sim::debug_string(p->id));
  // Reached by elimination: whatever is neither a generator nor a protocol prints as this.
  return "BaseField";
}

std::string debug_string(const Simulator& s) {
  // `debug_string` is overloaded, so its bare name could not be deduced as a helper's function
  // argument; the lambda fixes the overload.
  const auto field = [](const fields::SimulationField& f) { return debug_string(f); };
  const auto sources = [](const std::vector<ObservableSource>& list_of) {
    return list(list_of, [](const ObservableSource& x) { return debug_string(x); });
  };
  const auto id = [](const core::IdentifierOrAddr& x) { return sim::debug_string(x); };
  const auto fields_of = [&](const std::vector<fields::SimulationField>& list_of) { return list(list_of, field); };
  // Arguments fill the placeholders by position, so both orders must change together. `outputs`,
  // `owed_output` and `owed_requests` are not printed: simulators differing only in those give
  // equal text.
  return fmt::format(
      "Simulator {{ observe_all_interval: {}, collect_all_observables: {}, time: {}, generators: {}, mem_pool: {}, "
      "observable_mapping: {}, shared_state: {}, current_block: BlockNumber({}), aggregations: {} }}",
      s.observe_all_interval, s.collect_all_observables, sim::debug_string(s.time),
      list(s.generators, [](const sim::TxGeneratorPtr& g) { return g->debug_text(); }), sim::debug_string(s.mem_pool),
      map(s.observable_mapping, id, sources), debug_string(s.shared_state), s.current_block,
      map(s.aggregations, field, fields_of));
}

}  // namespace kvq::engine
