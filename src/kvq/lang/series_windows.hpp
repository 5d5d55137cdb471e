#pragma once
// The windows over which conditions aggregate each field's history. The run keeps,
// for every field listed here, its observation of every processed block, and drops
// the observations that no window can reach any more: windows only move forward
// in time, so an observation before the earliest bound of every window of its
// field at one block is never read again.
//
// A daily function reads its window off a grid of days laid from the field's first
// recorded observation, each day's value interpolated between observations around
// it, so what it gives must not depend on what else is kept: a field read daily keeps
// that first observation (the grid's anchor, saved with the rest) and, before its
// daily windows' earliest bound, the observations the interpolation of the window's
// first days still reads.
#include <optional>
#include <vector>

#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/lang/field_history.hpp"
#include "kvq/lang/syntax_tree.hpp"
#include "kvq/metrics/time.hpp"
#include "kvq/revertible/insertion_map.hpp"

namespace kvq::lang {

// Whether the function reading a window resamples the field to days first.
enum class WindowReading : bool { Values, Daily };

class SeriesWindows {
 public:
  // The distinct windows one field is read over, by how they are read.
  struct FieldWindows {
    std::vector<Window> values;
    std::vector<Window> daily;
    friend bool operator==(const FieldWindows&, const FieldWindows&) = default;
  };

  // Adds `window` to the field's windows read that way unless an equal one is there.
  void add(const fields::SimulationField& field, const Window& window, WindowReading reading = WindowReading::Values);
  bool contains(const fields::SimulationField& field) const { return windows_.contains(field); }
  bool empty() const noexcept { return windows_.empty(); }
  auto begin() const noexcept { return windows_.begin(); }
  auto end() const noexcept { return windows_.end(); }

  // Drops from each listed field's series of `history` the observations no window can
  // reach from the context's block on. An observation the clock cannot date stops
  // the dropping for its field.
  void prune(FieldHistory& history, const EvalContext& context) const;

  // For tests that compare a run with one that trims nothing: while set, `prune`
  // keeps every observation (process-wide).
  static void keep_every_observation(bool keep) noexcept;

 private:
  revertible::InsertionMap<fields::SimulationField, FieldWindows> windows_;
};

}  // namespace kvq::lang
