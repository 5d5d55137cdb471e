#include "kvq/engine/run/simulator_codec.hpp"

#include <array>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/engine/state/shared_state_codec.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/lang/field_history_codec.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/mem_pool.hpp"
#include "kvq/sim/simulation_time_codec.hpp"

namespace kvq::serial {

using engine::ObservableSource;

namespace {
constexpr std::array<std::string_view, 3> kSources{"Generator", "Protocol", "BaseField"};
}  // namespace

std::expected<ObservableSource, Error> Codec<ObservableSource>::read(Reader& r) {
  return read_external<ObservableSource>(
      r, "ObservableSource", kSources, [](VariantBody& b) -> std::expected<ObservableSource, Error> {
        switch (b.index()) {
          case 0: return ObservableSource{ObservableSource::Generator{KVQ_TRY(b.newtype<std::uint64_t>())}};
          case 1: return ObservableSource{ObservableSource::Protocol{KVQ_TRY(b.newtype<core::IdentifierOrAddr>())}};
          default: KVQ_TRY(b.unit()); return ObservableSource{ObservableSource::BaseField{}};
        }
      });
}

Value Codec<ObservableSource>::write(const ObservableSource& x, const WriteContext& w) {
  if (const auto* g = std::get_if<ObservableSource::Generator>(&x.value))
    return external(kSources[0], Codec<std::uint64_t>::write(g->index, w));
  if (const auto* p = std::get_if<ObservableSource::Protocol>(&x.value))
    return external(kSources[1], Codec<core::IdentifierOrAddr>::write(p->id, w));
  return unit_variant(kSources[2]);
}

std::expected<engine::ObserverOutputs, Error> Codec<engine::ObserverOutputs>::read(Reader& r) {
  auto history = Codec<lang::FieldHistory>::read(r);
  if (!history) return std::unexpected(std::move(history.error()));
  engine::ObserverOutputs out;
  out.history = std::move(*history);
  return out;
}

Value Codec<engine::ObserverOutputs>::write(const engine::ObserverOutputs& x, const WriteContext& w) {
  return Codec<lang::FieldHistory>::write(x.history, w);
}

template <>
struct Description<engine::Simulator> {
  using T = engine::Simulator;
  static constexpr auto value =
      record<T>("Simulator", field("observe_all_interval", &T::observe_all_interval),
                field("collect_all_observables", &T::collect_all_observables), field("time", &T::time),
                field("generators", &T::generators), field("mem_pool", &T::mem_pool),
                field("observable_mapping", &T::observable_mapping), field("shared_state", &T::shared_state),
                field("current_block", &T::current_block), field("aggregations", &T::aggregations),
                field("series_history", &T::outputs, serial::Presence::Default),
                field("owed_output", &T::owed_output, serial::Presence::Default),
                field("owed_requests", &T::owed_requests, serial::Presence::Default));
};

// Read as written, then held to the rules between steps, so that a run never goes on
// from a block outside its period or from work it does not owe. Requests in the mem pool with none owed are what a step
// that failed before its requests ran left there in earlier releases (every generator
// had taken its own back, to hand them out again): their next step emptied the pool
// and processed the block again, and so does the run read here.
template <>
std::expected<engine::Simulator, Error> DeclaredRecord<engine::Simulator>::read(Reader& r) {
  engine::Simulator read = KVQ_TRY(RecordCodec<engine::Simulator>::read(r));
  if (!read.owed_requests) read.mem_pool.tx.clear();
  if (auto fault = read.between_steps_fault()) return std::unexpected(r.fail(errors::custom(*std::move(fault))));
  return read;
}

// A broken simulator is never saved: its state is not known to be whole.
template <>
Value DeclaredRecord<engine::Simulator>::write(const engine::Simulator& x, const WriteContext& w) {
  x.refuse_if_broken();
  return RecordCodec<engine::Simulator>::write(x, w);
}

}  // namespace kvq::serial
