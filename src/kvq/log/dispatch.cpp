#include "kvq/log/dispatch.hpp"

#include "kvq/log/detail/subscriber.hpp"
#include "kvq/log/quiet_scope.hpp"

namespace kvq::log {
namespace detail {

bool callsite_enabled(const Callsite& site) noexcept {
  const Subscriber* subscriber = installed();
  if (subscriber == nullptr) return false;
  switch (interest_of(*subscriber, site)) {
    case Interest::always: return true;
    case Interest::sometimes: return subscriber->filter.event_enabled(site.level, site.target, open_spans());
    default: return false;
  }
}

// A quiet thread is asked about here, at the write, not in the checks above: the hot
// paths' many callsites that the filter turns away cost what they did before quiet
// scopes, and only an event the filter lets through on a quiet thread is formatted for
// nothing (the build's trial of the first block on a copy, no hot path).
void emit(const Callsite& site, std::string_view message, const Fields& fields) {
  if (thread_is_quiet()) return;
  if (const Subscriber* subscriber = installed()) {
    subscriber->format.write(EventView{site.level, site.target, message, fields}, open_spans());
  }
}

}  // namespace detail

bool enabled(Level level, std::string_view target) noexcept {
  Callsite site{level, target};
  return enabled(site);
}

void event(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  Callsite site{level, target};
  if (enabled(site)) detail::emit(site, message, fields);
}

}  // namespace kvq::log
