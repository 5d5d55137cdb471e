#pragma once
// A span: a named stretch of work on one thread. Events emitted while it is open show it
// in their context, and span-condition directives can change which events are recorded
// inside it. Spans nest per thread and must end on the thread that opened them.
#include <memory>
#include <string_view>

#include "kvq/log/callsite.hpp"
#include "kvq/log/dispatch.hpp"
#include "kvq/log/field.hpp"

namespace kvq::log {

struct SpanRecord;

class Span {
 public:
  // `make_fields()` returns the span's Fields; it runs only when the span may be recorded.
  template <class MakeFields>
  Span(const Callsite& site, MakeFields&& make_fields) {
    if (level_enabled(site.level) && may_record(site)) open(site, make_fields());
  }
  // For a name or target known only at run time.
  Span(Level level, std::string_view target, std::string_view name, Fields fields = {});
  ~Span();

  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  // Whether the subscriber keeps this span (shown, or a scope for span directives).
  bool recorded() const noexcept { return record_ != nullptr; }

 private:
  static bool may_record(const Callsite& site) noexcept;
  void open(const Callsite& site, Fields fields);

  // Out of line, so code opening spans needs no SpanRecord definition.
  struct RecordDeleter {
    void operator()(SpanRecord* record) const noexcept;
  };
  std::unique_ptr<SpanRecord, RecordDeleter> record_;
};

}  // namespace kvq::log
