#pragma once
// The undirected graph of the configured pairs, over token indices: whether it is
// one tree, and the simple path between two tokens.
#include <cstddef>
#include <optional>
#include <vector>

namespace kvq::spot {

class PairGraph {
 public:
  explicit PairGraph(std::size_t nodes) : neighbours_(nodes) {}

  // An edge between `a` and `b`; a repeat (in either direction) is not added again.
  void add_edge(std::size_t a, std::size_t b);

  // One connected component and no cycle.
  bool is_single_tree() const;

  // The first simple path found depth-first from `from` to `to`, both ends
  // included, neighbours taken in the order their edges were added; none when
  // the two are not connected.
  std::optional<std::vector<std::size_t>> simple_path(std::size_t from, std::size_t to) const;

 private:
  std::vector<std::vector<std::size_t>> neighbours_;
  std::vector<std::pair<std::size_t, std::size_t>> edges_;  // lower index first
};

}  // namespace kvq::spot
