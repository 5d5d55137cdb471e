#include "kvq/sim/request_order.hpp"

#include <algorithm>
#include <tuple>

namespace kvq::sim {

std::vector<TxRequest> order_requests(std::vector<std::vector<TxRequest>>&& batches) {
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
