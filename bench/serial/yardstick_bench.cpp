// Our readers against the yardsticks on the same documents: RapidJSON (default
// flags) for JSON and msgpack-c for MessagePack, each reading into its own
// document model, and the time it takes to free that model. Benchmark-only: the
// yardsticks are never linked into the product.
#include <benchmark/benchmark.h>

#include <memory>
#include <msgpack.hpp>
#include <rapidjson/document.h>
#include <string>

#include "documents.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/msgpack.hpp"

namespace ks = kvq::serial;

namespace {

const std::string& json_doc(int which) {
  static const std::string docs[] = {bench_docs::market_rows(10 << 20), bench_docs::config_tree(10 << 20),
                                     bench_docs::number_arrays(10 << 20)};
  return docs[which];
}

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

// Reading timed apart from freeing (`free` = true times the freeing instead).
template <class Read>
void timed(benchmark::State& state, const std::string& doc, bool free, Read read) {
  label(state);
  for (auto _ : state) {
    if (free) state.PauseTiming();
    auto v = read(doc);
    benchmark::DoNotOptimize(v);
    if (free) state.ResumeTiming();
    else state.PauseTiming();
    v.reset();
    if (!free) state.ResumeTiming();
  }
  if (!free) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

auto ours_json = [](const std::string& d) { return std::make_unique<ks::Value>(*ks::read_json(d)); };
auto rapid_json = [](const std::string& d) {
  auto doc = std::make_unique<rapidjson::Document>();
  doc->Parse(d.data(), d.size());
  return doc;
};
auto ours_msgpack = [](const std::string& d) { return std::make_unique<ks::Value>(*ks::read_msgpack(d)); };
auto msgpack_c = [](const std::string& d) {
  return std::make_unique<msgpack::object_handle>(msgpack::unpack(d.data(), d.size()));
};

void read_json_ours(benchmark::State& s) { timed(s, json_doc(static_cast<int>(s.range(0))), false, ours_json); }
void read_json_rapidjson(benchmark::State& s) { timed(s, json_doc(static_cast<int>(s.range(0))), false, rapid_json); }
void free_json_ours(benchmark::State& s) { timed(s, json_doc(static_cast<int>(s.range(0))), true, ours_json); }
void free_json_rapidjson(benchmark::State& s) { timed(s, json_doc(static_cast<int>(s.range(0))), true, rapid_json); }
void read_msgpack_ours(benchmark::State& s) { timed(s, msgpack_doc(static_cast<int>(s.range(0))), false, ours_msgpack); }
void read_msgpack_c(benchmark::State& s) { timed(s, msgpack_doc(static_cast<int>(s.range(0))), false, msgpack_c); }

}  // namespace

BENCHMARK(read_json_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(read_json_rapidjson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(free_json_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(free_json_rapidjson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(read_msgpack_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(read_msgpack_c)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
