/*
 * Allocates the undo buffer here, where its record types are complete, as make_shared needs the
 * full type.
 */
#include "kvq/uniswap_v3/state/kept_undo_buffer.hpp"

#include <memory>

#include "kvq/uniswap_v3/state/pool_state_change.hpp"

namespace kvq::uniswap_v3 {

KeptUndoBuffer::KeptUndoBuffer() : buffer_(std::make_shared<UndoBuffer>()) {}

KeptUndoBuffer::KeptUndoBuffer(const KeptUndoBuffer&) : KeptUndoBuffer() {}

}  // namespace kvq::uniswap_v3
