/*
 * Counts each thread's open QuietScopes, so an inner one's end leaves the thread quiet.
 */
#include "kvq/log/quiet_scope.hpp"

namespace kvq::log {
namespace {

thread_local unsigned quiet_depth = 0;

}  // namespace

QuietScope::QuietScope() noexcept { ++quiet_depth; }

QuietScope::~QuietScope() { --quiet_depth; }

bool thread_is_quiet() noexcept { return quiet_depth != 0; }

}  // namespace kvq::log
