// What logging costs a hot path. Benchmarks run in the order written: the first measures
// the process before any subscriber exists, the others after one is installed with
// "warn,kvq::bench::chatty=trace,[job{id=7}]=debug" writing to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include "kvq/log/install.hpp"
#include "kvq/log/log.hpp"

namespace {

void install_once() {
  static const bool done = [] {
    int null = ::open("/dev/null", O_WRONLY);
    auto parsed = kvq::log::parse_filter("warn,kvq::bench::chatty=trace,[job{id=7}]=debug");
    kvq::log::Format format(std::make_unique<kvq::log::FdWriter>(null), std::make_unique<kvq::log::FdWriter>(null),
                            false);
    return kvq::log::install_global(std::move(parsed.filter), std::move(format)).has_value();
  }();
  if (!done) std::abort();
}

void BM_EventBeforeActivation(benchmark::State& state) {
  for (auto _ : state) KVQ_TRACE("kvq::bench::quiet", "tick {}", 1);
}
BENCHMARK(BM_EventBeforeActivation);

void BM_SpanBeforeActivation(benchmark::State& state) {
  for (auto _ : state) {
    auto span = KVQ_TRACE_SPAN("kvq::bench::quiet", "step");
    benchmark::DoNotOptimize(span.recorded());
  }
}
BENCHMARK(BM_SpanBeforeActivation);

// Filtered out by the callsite's cached verdict: no directive enables trace here.
void BM_FilteredOutEvent(benchmark::State& state) {
  install_once();
  for (auto _ : state) KVQ_TRACE("kvq::bench::quiet", "tick {}", 1);
}
BENCHMARK(BM_FilteredOutEvent);

// Filtered out after asking the filter: a job span could have enabled debug here.
void BM_FilteredOutOutsideNamedSpans(benchmark::State& state) {
  install_once();
  for (auto _ : state) KVQ_DEBUG("kvq::bench::quiet", "tick {}", 1);
}
BENCHMARK(BM_FilteredOutOutsideNamedSpans);

// The same question with a run-time target: the filter walks its directives each time.
void BM_FilteredOutRuntimeTarget(benchmark::State& state) {
  install_once();
  for (auto _ : state) benchmark::DoNotOptimize(kvq::log::enabled(kvq::log::Level::debug, "kvq::bench::quiet"));
}
BENCHMARK(BM_FilteredOutRuntimeTarget);

// A verdict that depends on the open spans: the innermost named span is looked up.
void BM_EventDecidedBySpans(benchmark::State& state) {
  install_once();
  auto outer = KVQ_TRACE_SPAN("kvq::bench::chatty", "outer");
  for (auto _ : state) KVQ_INFO("kvq::bench::quiet", "tick {}", 1);
}
BENCHMARK(BM_EventDecidedBySpans);

void BM_SpanNamedByFieldDirective(benchmark::State& state) {
  install_once();
  for (auto _ : state) {
    auto span = KVQ_TRACE_SPAN("kvq::bench::quiet", "job", {"id", "7"});
    benchmark::DoNotOptimize(span.recorded());
  }
}
BENCHMARK(BM_SpanNamedByFieldDirective);

// A recorded event: format, time stamp and one write to /dev/null.
void BM_RecordedEvent(benchmark::State& state) {
  install_once();
  for (auto _ : state) KVQ_TRACE("kvq::bench::chatty", kvq::log::Fields{{"block", "17"}}, "tick {}", 1);
}
BENCHMARK(BM_RecordedEvent);

}  // namespace
