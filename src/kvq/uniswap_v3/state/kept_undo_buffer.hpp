#pragma once
// The buffer a pool keeps its requests' undo records in between requests, named without
// the record types: a pool, and so everything that holds one, needs no more than this.
#include <memory>

namespace kvq::uniswap_v3 {

struct UndoBuffer;  // kvq/uniswap_v3/state/pool_state_change.hpp

// A pool's own buffer; a copy of the pool starts with one of its own rather than share.
class KeptUndoBuffer {
 public:
  KeptUndoBuffer();
  KeptUndoBuffer(const KeptUndoBuffer&);
  KeptUndoBuffer& operator=(const KeptUndoBuffer&) { return *this; }
  const std::shared_ptr<UndoBuffer>& get() const { return buffer_; }

 private:
  std::shared_ptr<UndoBuffer> buffer_;
};

}  // namespace kvq::uniswap_v3
