#pragma once
// Validation reports: every rule failure of a value, each with the path where it
// was found. Paths are built lazily, only when a rule fails, so validating a valid
// value allocates nothing.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::core {

struct PathComponent {
  enum class Kind { Key, Index };
  Kind kind;
  std::string text;  // field name, or the position in decimal
};

// A chain of immutable nodes from the leaf back to the root; extending a path
// shares the part it extends.
class ValidationPath {
 public:
  ValidationPath() = default;
  ValidationPath join(std::string_view key) const;
  ValidationPath join(std::size_t index) const;
  std::size_t count() const noexcept { return count_; }
  std::vector<PathComponent> components() const;  // root first
  std::string to_string() const;                  // [3].pool_name[0][0]

 private:
  struct Node;
  ValidationPath join(PathComponent component) const;
  std::shared_ptr<const Node> leaf_;
  std::size_t count_ = 0;
};

struct ValidationEntry {
  ValidationPath path;
  std::string message;
};

class ValidationReport {
 public:
  void add(ValidationPath path, std::string message);
  bool empty() const noexcept { return entries_.empty(); }
  const std::vector<ValidationEntry>& entries() const noexcept { return entries_; }
  // One line per entry, each ending in "\n": "path: message", or the message alone
  // at the root.
  std::string to_string() const;

 private:
  std::vector<ValidationEntry> entries_;
};

// Yields the path of the value being checked; asked only when a rule fails.
class PathProvider {
 public:
  virtual ValidationPath path() const = 0;

 protected:
  ~PathProvider() = default;
};

class RootPath final : public PathProvider {
 public:
  ValidationPath path() const override { return {}; }
};

// The path of a part (a field, a list element, a wrapper's content) below its
// parent: computed at most once, on the first failure below it.
class ChildPath final : public PathProvider {
 public:
  ChildPath(const PathProvider& parent, std::string_view key) : parent_(parent), key_(key) {}
  ChildPath(const PathProvider& parent, std::size_t index) : parent_(parent), index_(index), is_index_(true) {}
  ValidationPath path() const override;

 private:
  const PathProvider& parent_;
  std::string_view key_;
  std::size_t index_ = 0;
  bool is_index_ = false;
  mutable std::optional<ValidationPath> cache_;
};

// Runs `validate_into` of a value from the root and returns the report, empty when
// the value is valid.
template <class T>
ValidationReport validate(const T& value) {
  ValidationReport report;
  RootPath root;
  value.validate_into(root, report);
  return report;
}

// `value` when it passes its rules, otherwise the report.
template <class T>
std::expected<T, ValidationReport> validated(T value) {
  ValidationReport report = validate(value);
  if (!report.empty()) return std::unexpected(std::move(report));
  return value;
}

}  // namespace kvq::core
