#pragma once
// What observing works out once per layout rather than at every block: where the
// fields of one source's observation land when merged into those before it (for
// everything or for the required fields), and where each aggregation target's
// sources and sum lie when everything is observed. The observations of a
// run come in a few layouts, each met again at every observation block, so a step
// then only moves and checks values. Likewise once per grouping of required fields:
// the sources each group is observed from and the targets it requires. The mapping
// and the aggregation table are fixed once a simulator is built, so plans name them
// by address. Not saved nor cloned.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/engine/observation/observable_source.hpp"
#include "kvq/fields/observed_values.hpp"

namespace kvq::engine {

// The merge of observations of layout `a` and then `b`: every field of `a`, then the
// fields of `b` that `a` lacks, in their order.
struct MergePlan {
  fields::LayoutPtr a, b;  // kept, so neither address can name another layout
  fields::LayoutPtr merged;
  // For each field of `b`, its position in `merged`; below `a->size()`: a field `a`
  // reported too, whose two values must agree.
  std::vector<std::size_t> slots;
};

// The aggregation targets summed over observations of layout `from`, in table order.
struct AggregationPlan {
  struct Target {
    std::vector<std::size_t> sources;  // positions of the summed values
    std::size_t slot;                  // where the sum goes; past the end: appended
  };
  fields::LayoutPtr from;
  const void* table = nullptr;  // the aggregation table it was made for
  fields::LayoutPtr summed;
  std::vector<Target> targets;
};

// Observing the grouping of required fields with stamp `stamp`.
struct RequiredPlan {
  std::uint64_t stamp = 0;
  const void* mapping = nullptr;  // the observable mapping it was made for
  const void* table = nullptr;    // the aggregation table it was made for
  // Group by group, the sources it is observed from.
  std::vector<const std::vector<ObservableSource>*> sources;
  // Source by source, the groups' in turn: where a protocol source was last found
  // among the shared state's protocols, looked at first.
  std::vector<std::size_t> places;
  // The positions in the table of the targets the grouping holds, in table order.
  std::vector<std::size_t> targets;
};

class ObservationMemo {
 public:
  // The plan for `a` then `b`, made when not kept.
  const MergePlan& merge(const fields::LayoutPtr& a, const fields::LayoutPtr& b);
  // The kept plan for `from` and `table`, or none.
  const AggregationPlan* aggregation(const fields::LayoutPtr& from, const void* table) const;
  const AggregationPlan& keep(AggregationPlan plan);
  // The kept plan for the grouping stamped `stamp`, `mapping` and `table`, or none.
  RequiredPlan* required(std::uint64_t stamp, const void* mapping, const void* table);
  RequiredPlan& keep(RequiredPlan plan);

  // An empty buffer for merged values, with the room of the largest given back: the
  // values of a step, given back once read, take the next step's without allocating.
  fields::ObservedNumbers take_buffer();
  // Values read and done with: their room kept for `take_buffer`, their layout's
  // owner for `lay_out`.
  void give_back(fields::ObservedValues&& values) { keep_room(take_numbers(std::move(values))); }
  // The numbers of `values`, their layout's owner kept for `lay_out`.
  fields::ObservedNumbers take_numbers(fields::ObservedValues&& values) {
    return std::move(values).take_numbers(owner_slot(values.layout().get()));
  }
  // `numbers` laid out as `layout`, holding the owner of it that values given back
  // left here when there is one, else a new one. A run's steps are laid out in the
  // same few layouts and given back once read, so their owners go round instead of
  // being counted anew at every step (an atomic write where other threads run).
  fields::ObservedValues lay_out(const fields::LayoutPtr& layout, fields::ObservedNumbers&& numbers);

 private:
  // A run meets a handful of layouts; a run whose layouts keep changing (positions
  // labelled anew) drops the oldest plans rather than growing.
  static constexpr std::size_t kKept = 16;
  // Owners kept at once: room for a step's layouts, merged, summed and the sources'.
  static constexpr std::size_t kOwners = 8;

  // Where an owner of `layout` is kept: the slot holding one already (its owner
  // then goes), else an empty slot, else the next one in turn.
  fields::LayoutPtr& owner_slot(const fields::ObservedLayout* layout);
  void keep_room(fields::ObservedNumbers&& numbers);

  std::vector<MergePlan> merges_;
  std::vector<AggregationPlan> aggregations_;
  std::vector<RequiredPlan> required_;
  fields::ObservedNumbers spare_;
  std::array<fields::LayoutPtr, kOwners> owners_;  // none: an empty slot
  std::size_t turn_ = 0;                           // the slot taken when none is empty
};

}  // namespace kvq::engine
