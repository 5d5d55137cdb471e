#pragma once
// Inside the log component: the installed subscriber and this thread's open spans.
#include <vector>

#include "kvq/log/callsite.hpp"
#include "kvq/log/filter.hpp"
#include "kvq/log/format.hpp"

namespace kvq::log::detail {

struct Subscriber {
  Filter filter;
  Format format;
};

// Null until install_global succeeds.
const Subscriber* installed() noexcept;

// The filter's verdict on `site`, worked out on first use and kept in the callsite.
Interest interest_of(const Subscriber& subscriber, const Callsite& site) noexcept;

// The spans this thread has open and the subscriber kept, outermost first.
std::vector<const SpanRecord*>& open_spans() noexcept;

}  // namespace kvq::log::detail
