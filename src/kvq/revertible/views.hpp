#pragma once
// Revertible views: a target plus the recorder of its change type. Reading goes straight
// to the target; every mutation made through a view changes the target and records one
// change record. Views of parts (a field, a map entry, a vector element) wrap their
// records into the parent's change record, so every record that reaches a log is of the
// log's root type.
//
// A write is recorded or not made. All that can fail in making its record (room for a
// boxed old value, a key's copy) happens before the target changes; a recording that
// fails after it (a log out of room) hands the record back, and the view undoes its
// write with it before the failure leaves. An undone request then finds nothing of a
// write whose record never reached its log.
//
//   RevertibleLog<change_t<Book>> log;
//   auto book = view_of(state, log.recorder());
//   book.field<&Book::wallets>().entry(addr).field<&Wallet::holdings>().insert(sym, amount);
//   std::move(log).revert(state);   // on failure
//
// `view_t<T, Rec>` picks the view for T: `RevertibleMap` for hash and ordered maps,
// `RevertibleVec` for vectors, `RevertibleView` for records and plain values.
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/revertible/detail/stop_texts.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/revertible/map_change.hpp"
#include "kvq/revertible/record_change.hpp"
#include "kvq/revertible/revertible.hpp"
#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/vec_change.hpp"

namespace kvq::revertible {

template <class T, class Rec>
class RevertibleView;
template <class Map, class Rec>
class RevertibleMap;
template <class Vec, class Rec>
class RevertibleVec;

namespace detail {
template <class T, class Rec>
struct SelectView {
  using type = RevertibleView<T, Rec>;
};
template <class K, class V, class H, class E, class Rec>
struct SelectView<InsertionMap<K, V, H, E>, Rec> {
  using type = RevertibleMap<InsertionMap<K, V, H, E>, Rec>;
};
template <class K, class V, class C, class A, class Rec>
struct SelectView<std::map<K, V, C, A>, Rec> {
  using type = RevertibleMap<std::map<K, V, C, A>, Rec>;
};
template <class V, class A, class Rec>
  requires(!std::is_same_v<V, std::uint8_t>)
struct SelectView<std::vector<V, A>, Rec> {
  using type = RevertibleVec<std::vector<V, A>, Rec>;
};

// A change record holding `Alt`, built in place from `args` inside the record's variant:
// a nested record that `args` carries is moved once, rather than into a temporary `Alt`
// and from there into the variant. Every write through a view of a part goes up one such
// wrapping per level, so this halves the moves of a deeply nested write's record.
template <class Change, class Alt, class... Args>
Change wrapped(Args&&... args) {
  using Variant = decltype(std::declval<Change&>().record);
  return Change{Variant(std::in_place_type<Alt>, std::forward<Args>(args)...)};
}

// Hands `recorder` the record of a write just made to `target`; when recording fails,
// the record undoes that write before the failure leaves. Every recorder here leaves a
// record it refuses whole with its caller: a log makes room before it takes a record,
// and a view of a part takes its record back from a parent that refused it
// (`record_up`). The undo allocates nothing: a removal's entry or element is still in
// place, or back in room the removal left.
template <class T, class Rec>
void record_or_undo(const Rec& recorder, T& target, change_t<T>&& record) {
  try {
    recorder(std::move(record));
  } catch (...) {
    revertible::revert(target, std::move(record));
    throw;
  }
}

// Hands `parent` a part's record, wrapped as the parent's alternative `Alt` (made from
// `args` and the record); when the parent refuses it, the part's record goes back to
// `change` whole, for the view that wrote to undo its write with.
template <class Change, class Alt, class Rec, class PartChange, class... Args>
void record_up(const Rec& parent, PartChange& change, Args&&... args) {
  Change record = wrapped<Change, Alt>(std::forward<Args>(args)..., std::move(change));
  try {
    parent(std::move(record));
  } catch (...) {
    change = std::move(std::get<Alt>(record.record).change);
    throw;
  }
}
}  // namespace detail

template <class T, class Rec = ChangeRecorder<change_t<T>>>
using view_t = typename detail::SelectView<T, Rec>::type;

template <class T, class Rec>
view_t<T, std::decay_t<Rec>> view_of(T& target, Rec&& recorder) {
  return view_t<T, std::decay_t<Rec>>(target, std::forward<Rec>(recorder));
}

template <class K, class V, class Rec>
using RevertibleOrderedMap = RevertibleMap<std::map<K, V>, Rec>;

// A record or a plain value.
template <class T, class Rec>
class RevertibleView {
 public:
  using Change = change_t<T>;

  RevertibleView(T& target, Rec recorder) : target_(&target), recorder_(std::move(recorder)) {}

  const T& get() const { return *target_; }
  const T* operator->() const { return target_; }

  // Replaces the whole value.
  void set(T value) const {
    if constexpr (RevertibleRecord<T>) {
      Held<T> old(std::move(*target_));  // its room made before the value moves
      *target_ = std::move(value);
      detail::record_or_undo(recorder_, *target_, detail::wrapped<Change, Set<T>>(std::move(old)));
    } else {
      T old = std::exchange(*target_, std::move(value));
      detail::record_or_undo(recorder_, *target_, std::move(old));
    }
  }

  // The same view with its recorder behind a `ChangeRecorder`, so that views reached
  // along different paths share one type.
  RevertibleView<T, ChangeRecorder<Change>> erased() const { return {*target_, ChangeRecorder<Change>(recorder_)}; }

  // For values that change themselves and report their own typed records (protocol
  // states): the value itself, and the recording of one such record.
  T& get_mut() const { return *target_; }
  void record(Change&& change) const { recorder_(std::move(change)); }

  // The view of one field; its records become the record's field variant.
  template <auto M>
    requires RevertibleRecord<T> && has_change_v<field_t<M>>
  auto field() const {
    auto recorder = [parent = recorder_](change_t<field_t<M>>&& change) {
      detail::record_up<Change, FieldChange<M>>(parent, change);
    };
    return view_of(target_->*M, std::move(recorder));
  }

  // Records `change` as made to field M, as the field's view would record it, for a
  // caller that changed the field itself and would otherwise make the view for this alone.
  // `change` is the field's change record or what makes one (a `MadeInPlace`).
  template <auto M, class FieldRecord>
    requires RevertibleRecord<T> && has_change_v<field_t<M>> && std::is_convertible_v<FieldRecord, change_t<field_t<M>>>
  void record_field(FieldRecord&& change) const {
    const auto make = [&] { return detail::wrapped<Change, FieldChange<M>>(std::forward<FieldRecord>(change)); };
    recorder_(MadeInPlace<Change, decltype(make)>{make});
  }

  // Replaces one whole field.
  template <auto M>
    requires RevertibleRecord<T>
  void set_field(field_t<M> value) const {
    Held<field_t<M>> old(std::move(target_->*M));  // its room made before the value moves
    target_->*M = std::move(value);
    detail::record_or_undo(recorder_, *target_, detail::wrapped<Change, FieldSet<M>>(std::move(old)));
  }

 private:
  T* target_;
  Rec recorder_;
};

// A hash map (`InsertionMap`) or an ordered map (`std::map`).
template <class Map, class Rec>
class RevertibleMap {
 public:
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  using Change = change_t<Map>;

  RevertibleMap(Map& target, Rec recorder) : target_(&target), recorder_(std::move(recorder)) {}

  const Map& get() const { return *target_; }
  const V* find(const K& key) const { return detail::find_entry(*target_, key); }

  // Sets `key` to `value`, recording what was there before (nothing, for a new key).
  void insert(K key, V value) const {
    using Replace = typename Change::Replace;
    const auto [stored, position] = detail::locate_entry(*target_, key);
    if (stored != nullptr) {
      std::optional<Held<V>> old(std::in_place, std::move(*stored));  // its room made before the value moves
      *stored = std::move(value);
      detail::record_or_undo(recorder_, *target_,
                             detail::wrapped<Change, Replace>(std::move(key), std::move(old), position));
      return;
    }
    Change record = detail::wrapped<Change, Replace>(std::move(key), std::nullopt, position);
    detail::add_entry(*target_, std::get<Replace>(record.record).key, std::move(value));
    detail::record_or_undo(recorder_, *target_, std::move(record));
  }

  // Removes `key` if present, recording the removed value. Returns whether it was there.
  // The entry goes once its record is kept: a refused record then puts the value back
  // in its place rather than inserts the key anew, which could fail in turn.
  bool remove(const K& key) const {
    using Replace = typename Change::Replace;
    const auto [stored, position] = detail::locate_entry(*target_, key);
    if (stored == nullptr) return false;
    K recorded = key;
    std::optional<Held<V>> old(std::in_place, std::move(*stored));  // its room made before the value moves
    detail::record_or_undo(recorder_, *target_,
                           detail::wrapped<Change, Replace>(std::move(recorded), std::move(old), position));
    detail::erase_entry(*target_, key);
    return true;
  }

  // Records `change` as made to the value under `key`, for values that change
  // themselves and report their own typed records (protocol states). `change` is the
  // value's change record or what makes one (a `MadeInPlace`).
  template <class ValueRecord>
    requires std::is_convertible_v<ValueRecord, change_t<V>>
  void record_update(const K& key, ValueRecord&& change) const {
    const auto make = [&] {
      return detail::wrapped<Change, typename Change::Update>(key, std::forward<ValueRecord>(change));
    };
    recorder_(MadeInPlace<Change, decltype(make)>{make});
  }

 private:
  // The view of `value`, held under `key`, its changes recorded as updates of the key.
  static auto view_at(V& value, const K& key, Rec parent) {
    auto recorder = [parent = std::move(parent), key](change_t<V>&& change) {
      detail::record_up<Change, typename Change::Update>(parent, change, key);
    };
    return view_of(value, std::move(recorder));
  }

 public:
  // The view of the value under a key that must be present.
  auto entry(const K& key) const {
    V* value = detail::find_entry(*target_, key);
    if (value == nullptr) panic(stop_text::kMissingEntry);
    return view_at(*value, key, recorder_);
  }

  // The view of the value under `key`, or nothing where the key is absent: one look-up
  // where `find` followed by `entry` takes two.
  auto try_entry(const K& key) const -> std::optional<decltype(view_at(std::declval<V&>(), key, std::declval<Rec>()))> {
    V* value = detail::find_entry(*target_, key);
    if (value == nullptr) return std::nullopt;
    return view_at(*value, key, recorder_);
  }

 private:
  Map* target_;
  Rec recorder_;
};

template <class Vec, class Rec>
class RevertibleVec {
 public:
  using V = typename Vec::value_type;
  using Change = change_t<Vec>;

  RevertibleVec(Vec& target, Rec recorder) : target_(&target), recorder_(std::move(recorder)) {}

  const Vec& get() const { return *target_; }
  std::size_t size() const { return target_->size(); }

  void push(V element) const {
    target_->push_back(std::move(element));
    detail::record_or_undo(recorder_, *target_, Change{typename Change::Inserted{target_->size() - 1}});
  }

  void insert(std::size_t index, V element) const {
    if (index > target_->size()) panic(fmt::format(fmt::runtime(stop_text::kInsertionIndex), index, target_->size()));
    target_->insert(target_->begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
    detail::record_or_undo(recorder_, *target_, Change{typename Change::Inserted{index}});
  }

  // A refused record puts the element back into the room its removal left.
  void remove(std::size_t index) const {
    if (index >= target_->size()) panic(fmt::format(fmt::runtime(stop_text::kRemovalIndex), index, target_->size()));
    auto at = target_->begin() + static_cast<std::ptrdiff_t>(index);
    Held<V> element(std::move(*at));  // its room made before the element moves
    target_->erase(at);
    detail::record_or_undo(recorder_, *target_,
                           detail::wrapped<Change, typename Change::Removed>(index, std::move(element)));
  }

  // The view of the element at an index that must exist.
  auto at(std::size_t index) const {
    if (index >= target_->size()) panic(stop_text::kMissingEntry);
    auto recorder = [parent = recorder_, index](change_t<V>&& change) {
      detail::record_up<Change, typename Change::Update>(parent, change, index);
    };
    return view_of((*target_)[index], std::move(recorder));
  }

 private:
  Vec* target_;
  Rec recorder_;
};

}  // namespace kvq::revertible
