#pragma once
// A pool's caches held apart from it, so that the pool, and everything that holds one,
// is named without the metrics plans and memos the caches keep (pool_caches.hpp).
#include <memory>

namespace kvq::uniswap_v3 {

struct PoolCaches;  // kvq/uniswap_v3/pool/pool_caches.hpp

// Copies as the caches do (a copy starts its memos and undo buffer afresh). Defined at the
// end of pool.cpp: a source of its own would change the unity batches the swap is timed in.
class HeldCaches {
 public:
  HeldCaches();
  HeldCaches(const HeldCaches& other);
  HeldCaches& operator=(const HeldCaches& other);
  ~HeldCaches();

  PoolCaches& operator*() const { return *caches_; }
  PoolCaches* operator->() const { return caches_.get(); }

 private:
  std::unique_ptr<PoolCaches> caches_;
};

}  // namespace kvq::uniswap_v3
