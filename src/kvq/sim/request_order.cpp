#include "kvq/sim/request_order.hpp"

#include <algorithm>
#include <tuple>

namespace kvq::sim {

namespace {

// The only batch holding requests, when there is one.
std::vector<TxRequest>* sole_batch(std::span<std::vector<TxRequest>> batches) {
  std::vector<TxRequest>* sole = nullptr;
  for (auto& batch : batches) {
    if (batch.empty()) continue;
    if (sole != nullptr) return nullptr;
    sole = &batch;
  }
  return sole;
}

}  // namespace

std::vector<TxRequest> order_requests(std::span<std::vector<TxRequest>> batches) {
  // Most blocks have one generator's requests, already in order: they go as they are.
  if (std::vector<TxRequest>* sole = sole_batch(batches);
      sole != nullptr && std::ranges::is_sorted(*sole, {}, [](const TxRequest& r) { return total_order_key(r.order); }))
    return std::move(*sole);
  // One entry per request; the batch index breaks the last tie, so a plain sort of
  // the entries is as stable as the rule asks.
  struct Entry {
    std::uint64_t key;
    std::size_t position;
    std::size_t batch;
  };
  std::vector<Entry> entries;
  std::size_t total = 0;
  for (const auto& batch : batches) total += batch.size();
  entries.reserve(total);
  for (std::size_t b = 0; b < batches.size(); ++b)
    for (std::size_t i = 0; i < batches[b].size(); ++i) entries.push_back({total_order_key(batches[b][i].order), i, b});
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return std::tie(x.key, x.position, x.batch) < std::tie(y.key, y.position, y.batch);
  });

  std::vector<TxRequest> out;
  out.reserve(total);
  for (const Entry& e : entries) out.push_back(std::move(batches[e.batch][e.position]));
  return out;
}

}  // namespace kvq::sim
