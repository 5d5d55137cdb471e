#pragma once
// One running simulation: the clock settings, the generators, the mem pool of the
// block being processed, the world the protocols act on, the next block to process,
// and which blocks produce output and what it holds. `next` advances it to its next
// observation block; `collect_metric_series` runs it to the end.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/engine/observation/observation.hpp"
#include "kvq/engine/observation/step_observations.hpp"
#include "kvq/engine/run/observer_outputs.hpp"
#include "kvq/engine/run/requirements_memo.hpp"
#include "kvq/engine/series/metric_series.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/mem_pool.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/tx_generator.hpp"

namespace kvq::engine {

class Simulator {
 public:
  // Blocks between observation blocks, counted from the start block; 0: none is one.
  std::uint64_t observe_all_interval = 0;
  // Observation blocks report everything every observable offers, not only the
  // fields the generators require.
  bool collect_all_observables = false;
  sim::SimulationTime time;
  std::vector<sim::TxGeneratorPtr> generators{};  // the agents' container among them
  // The requests of the block being processed; between steps, those an interrupt
  // left owed (see the rules of owed work below).
  sim::LegacySimulatorMemPool mem_pool{};
  ObservableMapping observable_mapping{};
  SharedState shared_state;
  std::uint64_t current_block = 0;  // the next block to process
  Aggregations aggregations{};
  // What the generators were lent before the latest processed block: the history of
  // every field a condition reads over a window, and the other fields' latest values.
  ObserverOutputs outputs{};
  // Owed work: what an interrupt (or any exception) stopped within a step, done first
  // by the next step. Between steps these rules hold, and a saved simulator that
  // breaks them is refused (`between_steps_fault`):
  //  - `current_block` lies within the period: from the start block to the block at
  //    which the run ends (SimulationTime::end_block; the start block itself for a
  //    period that ends before it starts).
  //  - the owed block (`owed_requests` or `owed_output`) is the last processed block:
  //    of the period, before `current_block`, and no observation block lies between
  //    them, since from a block the run moves on to the next observation block at the
  //    latest.
  //  - `owed_requests` set: `mem_pool` holds that block's requests not yet run, the
  //    stopped one first and its later ones after it, in execution order (by
  //    `order`); the next step runs them, then ends the block as it would have.
  //  - `owed_requests` not set: `mem_pool` is empty.
  //  - `owed_output` set: an observation block whose requests all ran but whose
  //    output was not handed over; the next step makes it first, from the state they
  //    left.
  //  - never both: an output is made only once its block's requests all ran.
  std::optional<std::uint64_t> owed_output{};
  std::optional<std::uint64_t> owed_requests{};
  // Not saved nor cloned: the requirements before a block and at an observation
  // block, kept while what they follow from stays the same.
  RequirementsMemo needs_before{};
  RequirementsMemo needs_after{};
  ObservationMemo observation_memo{};
  // Not saved nor cloned: what the simulator refuses every call with once broken.
  // Undoing a request could not complete, so its state is not known to be whole: it is
  // never run on, copied, saved or made owed again. The call that broke it throws the
  // exception that ended the request; every later call throws the engine's own stop,
  // carrying that exception's text (`broken_simulator`).
  std::exception_ptr broken_by{};

  // Processes blocks from the current one until an observation block, and returns
  // its observations (the state after its requests ran); none once the run is
  // finished. Requests that fail are undone and skipped. Blocks nobody wants are
  // never visited. An error before a block's requests ran leaves the current block
  // where it was, so a later call processes that block again; an error observing
  // after they ran still moves past it, so no request runs twice. An interrupt while
  // the requests run (raised by user code in one, or a signal that made one fail)
  // undoes that request and leaves it and the block's later ones owed; an interrupt
  // while observing leaves the output owed: the next call runs or makes what is owed
  // before anything else. An interrupt is looked for before each block and throws
  // kvq::Interrupted with the block not begun. An exception whose request could not be
  // undone whole leaves the simulator broken, that request owed no more.
  sim::Result<std::optional<StepObservations>> next();

  // Keeps the output `next` just made for observation block `block` owed, as if it had
  // not been made: a step made but not handed over (an interrupt came before its
  // caller took it) is made again, from the same state, by the next call.
  void keep_step_owed(std::uint64_t block);

  // Which rule between steps (above) the simulator breaks, as a message naming its
  // fields and blocks; none when it keeps them all.
  std::optional<std::string> between_steps_fault() const;

  // Throws `broken_by` when the simulator is broken; nothing when it is whole.
  void refuse_if_broken() const;

  // Every remaining step's observations folded into per-field series. The first
  // error ends the run; the simulator keeps the state it reached.
  sim::Result<MetricSeries> collect_metric_series();

  ObservationScope observation_scope();

 private:
  // The output of observation block `block`, the state being the one its requests left.
  sim::Result<std::optional<StepObservations>> observe_output(ObservationScope& scope, std::uint64_t block);
  // Runs block `block`'s requests left in the mem pool, front first, and empties it.
  void run_requests(std::uint64_t block);
  // Whether `block` ends with an output.
  bool is_observation_block(std::uint64_t block) const;
  // The first observation block after `block`; none when no block is observed or
  // that one would lie past the largest block number.
  std::optional<std::uint64_t> next_observation_block(std::uint64_t block) const;
  // Why `block`, which owed-work field `field` names, is not the last processed
  // block; none when it is.
  std::optional<std::string> owed_block_fault(std::string_view field, std::uint64_t block) const;
};

// A deep copy: generators, protocols and their states cloned.
Simulator clone(const Simulator& simulator);

}  // namespace kvq::engine
