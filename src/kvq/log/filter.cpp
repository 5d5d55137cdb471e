/*
 * Sorts directives into per-target ones and ones with a span condition, then judges events and
 * spans by them. The constructor also derives the bounds with which interest() settles a callsite
 * once, whatever spans are open. judge_span() leaves its result in the span record, where
 * event_enabled() reads it for what happens inside, so a span is judged before it joins the scope.
 */
#include "kvq/log/filter.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <ranges>

namespace kvq::log {
namespace {

bool span_directive_matches(const Directive& directive, const SpanRecord& span) {
  if (!directive.span) return false;
  const SpanCondition& condition = *directive.span;
  if (!target_is_under(span.target, directive.target)) return false;
  if (!condition.name.empty() && condition.name != span.name) return false;
  return !condition.field || condition.field->matches(span.fields);
}

// Whether a directive could name spans of this callsite, whatever their field values.
bool span_directive_may_match(const Directive& directive, const Callsite& site) {
  if (!directive.span || !target_is_under(site.target, directive.target)) return false;
  return directive.span->name.empty() || directive.span->name == site.name;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For " a " both searches give 1, so the length is 1 - 1 + 1 = 1; the second search can't fail,
  // as a non-space character was found.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

Filter::Filter(std::vector<Directive> directives) {
  if (directives.empty()) directives.push_back(Directive{"", std::nullopt, LevelFilter::error});
  bool tests_field_value = false;
  for (Directive& directive : directives) {
    max_level_hint_ = most_verbose(max_level_hint_, directive.level);
    if (directive.span) {
      const auto& field = directive.span->field;
      tests_field_value = tests_field_value || (field && field->pattern);
      span_most_verbose_ = most_verbose(span_most_verbose_, directive.level);
      // Larger values are less verbose, so max keeps the strictest span directive: debug and warn
      // leave warn here and debug in span_most_verbose_.
      span_least_verbose_ = std::max(span_least_verbose_, directive.level);
      by_span_.push_back(std::move(directive));
      continue;
    }
    // A later directive for the same target replaces an earlier one.
    std::erase_if(by_target_, [&](const Directive& old) { return old.target == directive.target; });
    by_target_.push_back(std::move(directive));
  }
  // Among the targets that match, the longest is the most specific.
  std::ranges::stable_sort(by_target_, std::ranges::greater{}, [](const Directive& d) { return d.target.size(); });
  if (tests_field_value) max_level_hint_ = LevelFilter::trace;
  threshold_ = LevelFilter::off;
  for (const Directive& directive : by_target_) threshold_ = most_verbose(threshold_, directive.level);
  if (!by_span_.empty()) threshold_ = LevelFilter::trace;
}

LevelFilter Filter::target_level(std::string_view target) const noexcept {
  for (const Directive& directive : by_target_) {
    if (target_is_under(target, directive.target)) return directive.level;
  }
  return LevelFilter::off;
}

Interest Filter::interest(const Callsite& site) const noexcept {
  bool by_target = enables(target_level(site.target), site.level);
  if (by_span_.empty()) return by_target ? Interest::always : Interest::never;
  // A span that a directive may name has to reach judge_span() even when its target's level would
  // turn it away, because its field values may still give it a scope level.
  if (!site.name.empty() &&
      std::ranges::any_of(by_span_, [&](const Directive& d) { return span_directive_may_match(d, site); })) {
    return Interest::sometimes;
  }
  // With per-target info and span directives debug and warn, error passes in every scope and is
  // settled. Info is not: a warn scope would drop it.
  if (by_target && enables(span_least_verbose_, site.level)) return Interest::always;
  if (!by_target && !enables(span_most_verbose_, site.level)) return Interest::never;
  return Interest::sometimes;
}

bool Filter::event_enabled(Level level, std::string_view target, Scope scope) const noexcept {
  // The scope runs outermost first, so the reverse walk meets the innermost span first. Its level
  // replaces the target's even when stricter.
  for (const SpanRecord* span : std::views::reverse(scope)) {
    if (span->scope_level) return enables(*span->scope_level, level);
  }
  return enables(target_level(target), level);
}

void Filter::judge_span(SpanRecord& span, Scope scope) const {
  span.scope_level.reset();
  for (const Directive& directive : by_span_) {
    if (!span_directive_matches(directive, span)) continue;
    // Of several matching directives the most verbose wins, in whatever order they come: warn and
    // debug give debug.
    span.scope_level = span.scope_level ? most_verbose(*span.scope_level, directive.level) : directive.level;
  }
  // A named span is shown whatever its own level; one that no directive names is judged like an
  // event in the enclosing scope.
  span.shown = span.scope_level.has_value() || event_enabled(span.level, span.target, scope);
}

ParsedFilter parse_filter(std::string_view text) {
  std::vector<Directive> directives;
  std::vector<std::string> warnings;
  for (auto part : std::views::split(text, ',')) {
    std::string_view piece = trim(std::string_view(part.begin(), part.end()));
    if (piece.empty()) continue;
    auto directive = parse_directive(piece);
    if (directive) {
      directives.push_back(std::move(*directive));
    } else {
      warnings.push_back(fmt::format("ignoring `{}`: {}", piece, directive.error()));
    }
  }
  // If no piece parsed, the list is empty and the filter falls back to errors only, as for ","
  // which gives no warning either.
  return ParsedFilter{Filter(std::move(directives)), std::move(warnings)};
}

}  // namespace kvq::log
