#pragma once
// One directive of the log filter: which records it speaks about and the threshold it sets.
//
//   debug                        default threshold for every target
//   kvq::engine=trace            threshold for a target and the targets below it
//   kvq::engine[run]=debug       events inside `run` spans of that target
//   [run{agent=alice|bob}]=info  events inside `run` spans whose `agent` field matches
//   [{agent}]=info               events inside any span that has an `agent` field
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/log/field.hpp"
#include "kvq/log/level.hpp"

namespace kvq::log {

class ValuePattern;

// A span must carry the field; with a pattern, its whole value must match it.
struct FieldCondition {
  std::string name;
  std::shared_ptr<const ValuePattern> pattern;  // null: presence is enough

  bool matches(const Fields& fields) const;
};

struct SpanCondition {
  std::string name;  // empty: any span name
  std::optional<FieldCondition> field;
};

struct Directive {
  std::string target;  // empty: every target
  std::optional<SpanCondition> span;
  LevelFilter level = LevelFilter::error;
};

// True when `target` is `prefix` or lies below it ("a::b" is below "a", "ab" is not).
bool target_is_under(std::string_view target, std::string_view prefix) noexcept;

// Parses one comma-free piece of a filter; the error text says what is wrong with it.
std::expected<Directive, std::string> parse_directive(std::string_view piece);

}  // namespace kvq::log
