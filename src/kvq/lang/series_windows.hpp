#pragma once
// The windows over which conditions aggregate each field's history. The run keeps,
// for every field listed here, its observation of every processed block, and drops
// the observations that no window can reach any more: windows only move forward
// in time, so an observation before the earliest bound of every window of its
// field at one block is never read again.
#include <optional>
#include <vector>

#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/lang/field_history.hpp"
#include "kvq/lang/syntax_tree.hpp"
#include "kvq/metrics/time.hpp"
#include "kvq/revertible/insertion_map.hpp"

namespace kvq::lang {

class SeriesWindows {
 public:
  // Adds `window` to the field's windows unless an equal one is there.
  void add(const fields::SimulationField& field, const Window& window);
  bool contains(const fields::SimulationField& field) const { return windows_.contains(field); }
  bool empty() const noexcept { return windows_.empty(); }
  auto begin() const noexcept { return windows_.begin(); }
  auto end() const noexcept { return windows_.end(); }

  // The earliest instant a window of `field` reaches at the context's block; none
  // when the field has no window or a bound cannot be placed (then nothing of it
  // may be dropped).
  std::optional<metrics::Instant> earliest_bound(const fields::SimulationField& field,
                                                 const EvalContext& context) const;

  // Drops from each listed field's series of `history` the leading observations
  // dated before its earliest bound at the context's block. An observation the
  // clock cannot date stops the dropping for its field.
  void prune(FieldHistory& history, const EvalContext& context) const;

 private:
  revertible::InsertionMap<fields::SimulationField, std::vector<Window>> windows_;
};

}  // namespace kvq::lang
