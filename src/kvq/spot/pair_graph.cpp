/*
 * Stores an edge in `edges_`, for the duplicate and cycle checks, and in the neighbour lists of
 * both its ends, for the path search. Token indices must be below the node count given at
 * construction, as no method checks them.
 */
#include "kvq/spot/pair_graph.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kvq::spot {

void PairGraph::add_edge(std::size_t a, std::size_t b) {
  // `std::minmax` returns references to `a` and `b`, which live as long as `edge` does.
  const auto edge = std::minmax(a, b);
  if (std::ranges::find(edges_, std::pair(edge.first, edge.second)) != edges_.end()) return;
  edges_.emplace_back(edge.first, edge.second);
  neighbours_[edge.first].push_back(edge.second);
  neighbours_[edge.second].push_back(edge.first);
}

bool PairGraph::is_single_tree() const {
  // Union-find over the tokens, each starting as its own root. With 3 tokens and the edges 0-1 and
  // 1-2, `components` goes 3, 2, 1 and the graph is a tree; with 0-1 alone it stops at 2. A graph
  // without tokens is not a tree.
  std::vector<std::size_t> parent(neighbours_.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  // Points nodes on the way at their grandparent, which shortens later walks to the same root.
  const auto root = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::size_t components = neighbours_.size();
  for (const auto& [a, b] : edges_) {
    const std::size_t ra = root(a);
    const std::size_t rb = root(b);
    if (ra == rb) return false;  // its ends were joined already: a cycle
    parent[ra] = rb;
    --components;
  }
  return components == 1;
}

std::optional<std::vector<std::size_t>> PairGraph::simple_path(std::size_t from, std::size_t to) const {
  // Holds the current path, not all nodes reached; it grows and shrinks in step with
  // `next_neighbour`.
  std::vector<std::size_t> visited{from};
  std::vector<bool> seen(neighbours_.size(), false);
  seen[from] = true;
  std::vector<std::size_t> next_neighbour{0};  // per node on the path: the next neighbour to try
  while (!next_neighbour.empty()) {
    const auto& around = neighbours_[visited.back()];
    // The `push_back` below may reallocate and leave this reference dangling, so `i` is advanced
    // before it.
    std::size_t& i = next_neighbour.back();
    if (i == around.size()) {
      // A dead end leaves the path but stays marked in `seen`, so it is not entered again.
      visited.pop_back();
      next_neighbour.pop_back();
      continue;
    }
    const std::size_t node = around[i++];
    if (node == to) {
      visited.push_back(to);
      return visited;
    }
    if (!seen[node]) {
      seen[node] = true;
      visited.push_back(node);
      next_neighbour.push_back(0);
    }
  }
  return std::nullopt;
}

}  // namespace kvq::spot
