/*
 * Describes a single edit of a vector by position and undoes it with the opposite edit. An index
 * refers to the vector as that edit left it, so a series of records must be reverted newest first.
 */
#pragma once
// Change records of vectors and their undo.
#include <fmt/format.h>

#include <variant>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/revertible/detail/stop_texts.hpp"
#include "kvq/revertible/held.hpp"
#include "kvq/revertible/revertible.hpp"

namespace kvq::revertible {

template <class V>
struct VecChange {
  struct Update {
    std::size_t index;
    change_t<V> change;
  };
  struct Removed {
    std::size_t index;
    Held<V> element;
  };
  struct Inserted {
    std::size_t index;
  };
  std::variant<Update, Removed, Inserted> record;
};

template <class V, class A>
struct Revertible<std::vector<V, A>> {
  using Change = VecChange<V>;
  static constexpr bool kHasChange = true;

  // Consumes the record: a nested change or held element is moved out, so it can be reverted only
  // once.
  static void revert(std::vector<V, A>& vec, Change&& change) {
    std::visit(
        [&vec](auto&& record) {
          using R = std::decay_t<decltype(record)>;
          if constexpr (std::is_same_v<R, typename Change::Update>) {
            if (record.index >= vec.size()) panic(stop_text::kMissingEntry);
            // The qualified name avoids this struct's own `revert` and passes the nested change to
            // the element type's undo.
            revertible::revert(vec[record.index], std::move(record.change));
          } else if constexpr (std::is_same_v<R, typename Change::Removed>) {
            // An index equal to the size is valid: removing index 2 of three elements leaves size
            // 2, and undo appends there.
            if (record.index > vec.size())
              panic(fmt::format(fmt::runtime(stop_text::kInsertionIndex), record.index, vec.size()));
            vec.insert(vec.begin() + static_cast<std::ptrdiff_t>(record.index), std::move(record.element).take());
          } else {
            if (record.index >= vec.size())
              panic(fmt::format(fmt::runtime(stop_text::kRemovalIndex), record.index, vec.size()));
            vec.erase(vec.begin() + static_cast<std::ptrdiff_t>(record.index));
          }
        },
        std::move(change.record));
  }
};

}  // namespace kvq::revertible
