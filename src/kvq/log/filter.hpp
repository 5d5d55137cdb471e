#pragma once
// The environment filter: decides from its directives which events and spans are recorded.
#include <string>
#include <string_view>
#include <vector>

#include "kvq/log/callsite.hpp"
#include "kvq/log/directive.hpp"
#include "kvq/log/span_record.hpp"

namespace kvq::log {

class Filter {
 public:
  // With no directive the filter records error events of every target, nothing else.
  explicit Filter(std::vector<Directive> directives = {});

  // The most verbose level this filter can enable, as reported when logging starts:
  // trace when a directive tests a field value, otherwise the most verbose directive.
  LevelFilter max_level_hint() const noexcept { return max_level_hint_; }

  // Records less verbose than this never need asking about (trace once any directive
  // has a span condition, since spans of every level may have to be matched).
  LevelFilter threshold() const noexcept { return threshold_; }

  // The threshold the per-target directives set for `target` (most specific wins).
  LevelFilter target_level(std::string_view target) const noexcept;

  // The verdict on a callsite that does not depend on the open spans, where there is one.
  Interest interest(const Callsite& site) const noexcept;

  // Whether an event is recorded inside `scope`: the innermost span that a span-condition
  // directive named decides; outside such spans the per-target threshold does.
  bool event_enabled(Level level, std::string_view target, Scope scope) const noexcept;

  // Sets `span.shown` and `span.scope_level` for a span opening inside `scope`.
  void judge_span(SpanRecord& span, Scope scope) const;

 private:
  std::vector<Directive> by_target_;  // most specific target first; the default is last
  std::vector<Directive> by_span_;    // directives with a span condition
  LevelFilter max_level_hint_ = LevelFilter::off;
  LevelFilter threshold_ = LevelFilter::off;
  LevelFilter span_most_verbose_ = LevelFilter::off;
  LevelFilter span_least_verbose_ = LevelFilter::trace;
};

struct ParsedFilter {
  Filter filter;
  // "ignoring `{piece}`: {reason}" for each piece that did not parse.
  std::vector<std::string> warnings;
};

// Splits `text` at ",", drops empty pieces and parses the rest as directives.
ParsedFilter parse_filter(std::string_view text);

}  // namespace kvq::log
