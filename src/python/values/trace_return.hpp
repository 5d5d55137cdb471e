#pragma once
// The event that closes a traced method's span: the debug text of its outcome under the
// single field "return", made only when the event is recorded.
#include "kvq/log/log.hpp"

#define KVQ_TRACE_RETURN(target, text) KVQ_TRACE(target, ::kvq::log::Fields{{"return", text}})
