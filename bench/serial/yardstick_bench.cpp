// Our readers against the yardsticks on the same documents: RapidJSON (default
// flags) for JSON and msgpack-c for MessagePack, each reading into its own
// document model, and the time it takes to free that model. Benchmark-only: the
// yardsticks are never linked into the product.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <chrono>
#include <memory>
#include <msgpack.hpp>
#include <string>

#include "documents.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/msgpack.hpp"

namespace ks = kvq::serial;

namespace {

// The first call builds all three documents, whichever one is asked for. The benchmarks call this
// while forming the arguments of the timed functions, so that work stays outside their loops. The
// returned reference remains valid until the program ends.
const std::string& json_doc(int which) {
  static const std::string docs[] = {bench_docs::market_rows(10 << 20), bench_docs::config_tree(10 << 20),
                                     bench_docs::number_arrays(10 << 20)};
  return docs[which];
}

// Converted from the JSON documents, so index for index both formats carry the same content. The
// first call therefore also builds the JSON texts if nothing has yet.
const std::string& msgpack_doc(int which) {
  static const std::string docs[] = {*ks::write_msgpack(*ks::read_json(json_doc(0))),
                                     *ks::write_msgpack(*ks::read_json(json_doc(1))),
                                     *ks::write_msgpack(*ks::read_json(json_doc(2)))};
  return docs[which];
}

void label(benchmark::State& state) {
  static const char* names[] = {"market rows", "config tree", "number arrays"};
  state.SetLabel(names[state.range(0)]);
}

// Reading timed apart from freeing the model it built.
template <class Read>
void timed_read(benchmark::State& state, const std::string& doc, Read read) {
  label(state);
  for (auto _ : state) {
    auto v = read(doc);
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    // Freed while the clock is stopped. Left to the end of the loop body, the destructor would run
    // with the clock on and its cost would count as reading.
    v.reset();
    state.ResumeTiming();
  }
  // Counts input bytes, so rates compare readers of one format; the same content has a different
  // size in the other format.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

// Freeing alone, timed by hand: pausing the clock around each read would cost
// thousands of reads for a free that takes microseconds.
template <class Read>
void timed_free(benchmark::State& state, const std::string& doc, Read read) {
  label(state);
  for (auto _ : state) {
    auto v = read(doc);
    // The clock starts only once the model is complete, so the read before it costs run time but
    // does not enter the result.
    const auto start = std::chrono::steady_clock::now();
    v.reset();
    // Handed over in seconds; it takes effect because the free benchmarks are registered with
    // UseManualTime.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Each reader returns its model in a unique_ptr, so the same reset() in the timed loops destroys
// the whole model, whichever library built it.
auto ours_json = [](const std::string& d) { return std::make_unique<ks::Value>(*ks::read_json(d)); };
auto rapid_json = [](const std::string& d) {
  auto doc = std::make_unique<rapidjson::Document>();
  // Without in-situ parsing the shared text stays unchanged, so later iterations and the other
  // reader see the same input.
  doc->Parse(d.data(), d.size());
  return doc;
};
auto ours_msgpack = [](const std::string& d) { return std::make_unique<ks::Value>(*ks::read_msgpack(d)); };
auto msgpack_c = [](const std::string& d) {
  // The handle owns the zone that holds the unpacked objects, so releasing it frees the objects
  // too.
  return std::make_unique<msgpack::object_handle>(msgpack::unpack(d.data(), d.size()));
};

int doc_index(const benchmark::State& s) { return static_cast<int>(s.range(0)); }
void read_json_ours(benchmark::State& s) { timed_read(s, json_doc(doc_index(s)), ours_json); }
void read_json_rapidjson(benchmark::State& s) { timed_read(s, json_doc(doc_index(s)), rapid_json); }
void free_json_ours(benchmark::State& s) { timed_free(s, json_doc(doc_index(s)), ours_json); }
void free_json_rapidjson(benchmark::State& s) { timed_free(s, json_doc(doc_index(s)), rapid_json); }
void read_msgpack_ours(benchmark::State& s) { timed_read(s, msgpack_doc(doc_index(s)), ours_msgpack); }
void read_msgpack_c(benchmark::State& s) { timed_read(s, msgpack_doc(doc_index(s)), msgpack_c); }
void free_msgpack_ours(benchmark::State& s) { timed_free(s, msgpack_doc(doc_index(s)), ours_msgpack); }
void free_msgpack_c(benchmark::State& s) { timed_free(s, msgpack_doc(doc_index(s)), msgpack_c); }

}  // namespace

BENCHMARK(read_json_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(read_json_rapidjson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// The fixed count bounds the untimed reads: otherwise the library would repeat them until the
// short free times added up to its minimum run time.
BENCHMARK(free_json_ours)->DenseRange(0, 2)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(free_json_rapidjson)->DenseRange(0, 2)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(read_msgpack_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(read_msgpack_c)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(free_msgpack_ours)->DenseRange(0, 2)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(free_msgpack_c)->DenseRange(0, 2)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
