// What logging costs a hot path. Benchmarks run in the order written: the first measures
// the process before any subscriber exists, the others after one is installed with
// "warn,kvq::bench::chatty=trace,[job{id=7}]=debug" writing to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "kvq/log/format.hpp"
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

// One line written by a Format of its own, where no other line competes for its lock.
void write_lines(benchmark::State& state, int fd) {
  const kvq::log::Format format(std::make_unique<kvq::log::FdWriter>(fd), std::make_unique<kvq::log::FdWriter>(fd),
                                false);
  const kvq::log::Fields fields{{"block", "17"}};
  for (auto _ : state) format.write(kvq::log::EventView{kvq::log::Level::info, "kvq::bench", "tick 1", fields}, {});
}

// A regular file cannot say for one write whether it would wait; it is written as it is.
void BM_LineToARegularFile(benchmark::State& state) {
  std::FILE* file = std::tmpfile();
  write_lines(state, ::fileno(file));
  std::fclose(file);
}
BENCHMARK(BM_LineToARegularFile);

// /dev/null takes every line at once, as a stream that never fills would.
void BM_LineToDevNull(benchmark::State& state) {
  const int null = ::open("/dev/null", O_WRONLY);
  write_lines(state, null);
  ::close(null);
}
BENCHMARK(BM_LineToDevNull);

// A pipe that a thread keeps emptying, as a notebook's capture of standard output does.
void BM_LineToADrainedPipe(benchmark::State& state) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  std::thread reader([read_end = ends[0]] {
    for (char chunk[65536]; ::read(read_end, chunk, sizeof chunk) > 0;) {
    }
  });
  write_lines(state, ends[1]);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
}
BENCHMARK(BM_LineToADrainedPipe);

}  // namespace
