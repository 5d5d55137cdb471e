#pragma once
// Logging for every component. Events and spans cost one relaxed atomic load until
// logging is activated; arguments are formatted only for records the filter lets through.
//
//   KVQ_DEBUG("kvq::engine", "Execute: {}", request);
//   KVQ_TRACE("kvq_sdk::simulator", kvq::log::Fields{{"return", text}});
//   KVQ_INFO("kvq::engine", kvq::log::Fields{{"block", "12"}}, "step {}", n);
//   auto span = KVQ_TRACE_SPAN("kvq_sdk::simulator", "run", {"blocks", "10"});
//
// Targets and span names must be string literals: each use site keeps the filter's
// verdict on them. For names known only at run time use kvq::log::event and the
// Span(level, target, name, fields) constructor.
#include <fmt/core.h>

#include <string_view>
#include <utility>

#include "kvq/log/dispatch.hpp"
#include "kvq/log/span.hpp"

namespace kvq::log::detail {

template <class... Args>
void emit_formatted(const Callsite& site, fmt::format_string<Args...> text, Args&&... args) {
  emit(site, fmt::vformat(text, fmt::make_format_args(args...)), Fields{});
}

inline void emit_formatted(const Callsite& site, const Fields& fields) { emit(site, {}, fields); }

template <class... Args>
void emit_formatted(const Callsite& site, const Fields& fields, fmt::format_string<Args...> text, Args&&... args) {
  emit(site, fmt::vformat(text, fmt::make_format_args(args...)), fields);
}

}  // namespace kvq::log::detail

#define KVQ_EVENT(level, target, ...)                                   \
  do {                                                                  \
    static constinit ::kvq::log::Callsite kvq_log_site_{level, target}; \
    if (::kvq::log::enabled(kvq_log_site_)) {                           \
      ::kvq::log::detail::emit_formatted(kvq_log_site_, __VA_ARGS__);   \
    }                                                                   \
  } while (false)

#define KVQ_TRACE(target, ...) KVQ_EVENT(::kvq::log::Level::trace, target, __VA_ARGS__)
#define KVQ_DEBUG(target, ...) KVQ_EVENT(::kvq::log::Level::debug, target, __VA_ARGS__)
#define KVQ_INFO(target, ...) KVQ_EVENT(::kvq::log::Level::info, target, __VA_ARGS__)
#define KVQ_WARN(target, ...) KVQ_EVENT(::kvq::log::Level::warn, target, __VA_ARGS__)
#define KVQ_ERROR(target, ...) KVQ_EVENT(::kvq::log::Level::error, target, __VA_ARGS__)

// An expression giving a kvq::log::Span; the optional fields are Field initialisers,
// built only when the span may be recorded.
#define KVQ_SPAN(level, target, name, ...)                                                   \
  [&]() -> ::kvq::log::Span {                                                                \
    static constinit ::kvq::log::Callsite kvq_log_site_{level, target, name};                \
    return ::kvq::log::Span(kvq_log_site_, [&] { return ::kvq::log::Fields{__VA_ARGS__}; }); \
  }()

#define KVQ_TRACE_SPAN(target, name, ...) KVQ_SPAN(::kvq::log::Level::trace, target, name __VA_OPT__(, ) __VA_ARGS__)
#define KVQ_DEBUG_SPAN(target, name, ...) KVQ_SPAN(::kvq::log::Level::debug, target, name __VA_OPT__(, ) __VA_ARGS__)
#define KVQ_INFO_SPAN(target, name, ...) KVQ_SPAN(::kvq::log::Level::info, target, name __VA_OPT__(, ) __VA_ARGS__)
