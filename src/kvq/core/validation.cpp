/*
 * Builds and prints validation paths and reports. Each join adds one node that points at the
 * existing chain, so sibling paths share their ancestors. ChildPath creates such paths on demand,
 * asking its parent first, and a report stores them beside the messages.
 */
#include "kvq/core/validation.hpp"

#include <algorithm>
#include <utility>

namespace kvq::core {

struct ValidationPath::Node {
  // The root has no node: an empty path has a null leaf, and a first-level node has a null parent.
  PathComponent component;
  std::shared_ptr<const Node> parent;
};

ValidationPath ValidationPath::join(PathComponent component) const {
  ValidationPath out;
  out.leaf_ = std::make_shared<const Node>(Node{std::move(component), leaf_});
  out.count_ = count_ + 1;
  return out;
}

ValidationPath ValidationPath::join(std::string_view key) const {
  return join(PathComponent{PathComponent::Kind::Key, std::string(key)});
}

ValidationPath ValidationPath::join(std::size_t index) const {
  return join(PathComponent{PathComponent::Kind::Index, std::to_string(index)});
}

std::vector<PathComponent> ValidationPath::components() const {
  std::vector<PathComponent> out;
  out.reserve(count_);
  // The chain can only be walked from leaf to root, hence the reversal afterwards.
  for (const Node* n = leaf_.get(); n != nullptr; n = n->parent.get()) out.push_back(n->component);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string ValidationPath::to_string() const {
  std::string out;
  bool first = true;
  for (const PathComponent& c : components()) {
    // An index takes no dot and a key takes one unless it comes first: index 3, key pool_name,
    // index 0 print as [3].pool_name[0].
    if (c.kind == PathComponent::Kind::Index)
      out += "[" + c.text + "]";
    else
      out += (first ? "" : ".") + c.text;
    first = false;
  }
  return out;
}

void ValidationReport::add(ValidationPath path, std::string message) {
  entries_.push_back(ValidationEntry{std::move(path), std::move(message)});
}

std::string ValidationReport::to_string() const {
  std::string out;
  for (const ValidationEntry& e : entries_) {
    if (e.path.count() > 0) out += e.path.to_string() + ": ";
    out += e.message;
    out += '\n';
  }
  return out;
}

ValidationPath ChildPath::path() const {
  // The parent is held by reference and the key as a view, so both must still be alive here. The
  // cache is filled without locking, so a provider must not be shared between threads.
  if (!cache_) cache_ = is_index_ ? parent_.path().join(index_) : parent_.path().join(key_);
  return *cache_;
}

}  // namespace kvq::core
