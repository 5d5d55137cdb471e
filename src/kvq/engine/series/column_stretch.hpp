#pragma once
// A stretch of a column that only ever grows at its end, shown without copying it:
// the column is shared, and the stretch stays what it was however the column grows.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace kvq::engine {

template <class T>
class ColumnStretch {
 public:
  ColumnStretch() = default;
  // Values `first` up to `first + count` of `column`, which must hold them.
  ColumnStretch(std::shared_ptr<const std::vector<T>> column, std::size_t first, std::size_t count)
      : column_(std::move(column)), first_(first), count_(count) {}
  // A stretch of its own values.
  explicit ColumnStretch(std::vector<T> values)
      : column_(std::make_shared<const std::vector<T>>(std::move(values))), count_(column_->size()) {}

  // Read through the column each time: a growing column moves its values, so a
  // pointer taken here holds only until the column's next append.
  const T* begin() const noexcept { return column_ ? column_->data() + first_ : nullptr; }
  const T* end() const noexcept { return begin() + count_; }
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  const T& operator[](std::size_t i) const noexcept { return begin()[i]; }
  const T& back() const noexcept { return begin()[count_ - 1]; }

 private:
  std::shared_ptr<const std::vector<T>> column_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace kvq::engine
