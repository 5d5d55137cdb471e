#include "kvq/log/span.hpp"

#include <algorithm>

#include "kvq/log/detail/subscriber.hpp"
#include "kvq/log/quiet_scope.hpp"

namespace kvq::log {

bool Span::may_record(const Callsite& site) noexcept {
  const detail::Subscriber* subscriber = detail::installed();
  // The quiet thread last: a span the filter turns away never looks at it.
  return subscriber != nullptr && detail::interest_of(*subscriber, site) != Interest::never && !thread_is_quiet();
}

void Span::open(const Callsite& site, Fields fields) {
  const detail::Subscriber* subscriber = detail::installed();
  if (subscriber == nullptr) return;
  auto record = std::make_unique<SpanRecord>(
      SpanRecord{std::string(site.name), std::string(site.target), site.level, std::move(fields)});
  auto& open_spans = detail::open_spans();
  subscriber->filter.judge_span(*record, open_spans);
  if (!record->shown && !record->scope_level) return;
  open_spans.push_back(record.get());
  record_.reset(record.release());
}

Span::Span(Level level, std::string_view target, std::string_view name, Fields fields) {
  Callsite site{level, target, name};
  if (level_enabled(level) && may_record(site)) open(site, std::move(fields));
}

void Span::RecordDeleter::operator()(SpanRecord* record) const noexcept { delete record; }

Span::~Span() {
  if (!record_) return;
  // Normally the innermost span; searching keeps an out-of-order end from leaving a
  // dangling entry behind.
  auto& open_spans = detail::open_spans();
  auto found = std::find(open_spans.rbegin(), open_spans.rend(), record_.get());
  if (found != open_spans.rend()) open_spans.erase(std::next(found).base());
}

}  // namespace kvq::log
