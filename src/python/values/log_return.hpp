#pragma once
// The event that closes a Python-facing method: the debug text of its outcome under the
// single field "return", at the method's level (`trace`, or `debug` for the methods
// that log their outcome at that level), made only when the event is recorded.
#include "kvq/log/log.hpp"

#define KVQ_LOG_RETURN(level, target, text) \
  KVQ_EVENT(::kvq::log::Level::level, target, ::kvq::log::Fields{{"return", text}})
