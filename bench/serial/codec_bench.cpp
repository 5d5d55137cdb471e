// Reading and writing a 10 MB document, JSON and MessagePack, into and out of the
// value model, and reading its records typed in one pass (against reading the
// value model first and the records from it). Bytes processed per second are
// the figure to watch.
#include <benchmark/benchmark.h>

#include <bit>
#include <optional>
#include <random>
#include <string>

#include "documents.hpp"
#include "kvq/serial/float_text.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/msgpack.hpp"
#include "kvq/serial/record.hpp"

namespace ks = kvq::serial;

namespace {

// The records of the document below.
struct Row {
  std::string token_id;
  std::int32_t tick_lower = 0;
  std::vector<std::uint32_t> liquidity;
  std::string pool_name;
  double fee = 0;
  bool active = false;
  std::optional<std::string> note;
  static constexpr auto serial() {
    using namespace kvq::serial;
    return record<Row>("Row", field("token_id", &Row::token_id), field("tick_lower", &Row::tick_lower),
                       field("liquidity", &Row::liquidity), field("pool_name", &Row::pool_name),
                       field("fee", &Row::fee), field("active", &Row::active), field("note", &Row::note));
  }
};
using Rows = std::vector<Row>;

const std::string& json_doc() {
  static const std::string doc = bench_docs::market_rows(10 << 20);
  return doc;
}

const std::string& msgpack_doc() {
  static const std::string doc = *ks::write_msgpack(*ks::read_json(json_doc()));
  return doc;
}

// Reading is timed apart from freeing the tree it built.
template <class Read>
void timed_read(benchmark::State& state, const std::string& doc, Read read) {
  for (auto _ : state) {
    auto v = read(doc);
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    v = std::unexpected(ks::Error());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void read_json(benchmark::State& state) {
  timed_read(state, json_doc(), [](const std::string& d) { return ks::read_json(d); });
}

// Writing a value parsed once; bytes counted are the bytes written.
template <class Write>
void timed_write(benchmark::State& state, const ks::Value& v, Write write) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = write(v);
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void write_json(benchmark::State& state) {
  timed_write(state, *ks::read_json(json_doc()), [](const ks::Value& v) { return ks::write_json(v); });
}

void read_msgpack(benchmark::State& state) {
  timed_read(state, msgpack_doc(), [](const std::string& d) { return ks::read_msgpack(d); });
}

void write_msgpack(benchmark::State& state) {
  timed_write(state, *ks::read_msgpack(msgpack_doc()), [](const ks::Value& v) { return ks::write_msgpack(v); });
}

void rows_from_json(benchmark::State& state) {
  timed_read(state, json_doc(), [](const std::string& d) { return ks::from_json<Rows>(d); });
}

void rows_from_json_values(benchmark::State& state) {
  timed_read(state, json_doc(), [](const std::string& d) {
    auto v = ks::read_json(d);
    return ks::from_value<Rows>(*v);
  });
}

void rows_from_msgpack(benchmark::State& state) {
  timed_read(state, msgpack_doc(), [](const std::string& d) { return ks::from_msgpack<Rows>(d); });
}

void float_json(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::vector<double> xs(1024);
  for (double& x : xs) x = real(rng);
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double x : xs) ks::append_float_json(out, x);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * xs.size()));
}

// Reading 100,000 floats of one form, in arrays of 100: each form takes its own
// way to the nearest double (the last, more digits than 19, the full reading).
void json_floats(benchmark::State& state) {
  static const char* const forms[] = {"a few digits", "shortest of any double", "25 digits"};
  state.SetLabel(forms[state.range(0)]);
  std::mt19937_64 rng(9);
  std::string doc = "[";
  for (int i = 0; i < 100'000; ++i) {
    doc += i == 0 ? "[" : i % 100 == 0 ? "],[" : ",";
    if (state.range(0) == 0) {
      doc += std::to_string(rng() % 100'000) + "." + std::to_string(rng() % 100);
    } else if (state.range(0) == 1) {
      ks::append_float_json(doc, std::bit_cast<double>(rng() % 0x7ff0000000000000));
    } else {
      doc += std::to_string(1 + rng() % 9) + ".";
      for (int k = 0; k < 24; ++k) doc += static_cast<char>('0' + rng() % 10);
    }
  }
  doc += "]]";
  timed_read(state, doc, [](const std::string& d) { return ks::read_json(d); });
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100'000));
}

}  // namespace

BENCHMARK(read_json)->Unit(benchmark::kMillisecond);
BENCHMARK(write_json)->Unit(benchmark::kMillisecond);
BENCHMARK(read_msgpack)->Unit(benchmark::kMillisecond);
BENCHMARK(write_msgpack)->Unit(benchmark::kMillisecond);
BENCHMARK(rows_from_json)->Unit(benchmark::kMillisecond);
BENCHMARK(rows_from_json_values)->Unit(benchmark::kMillisecond);
BENCHMARK(rows_from_msgpack)->Unit(benchmark::kMillisecond);
BENCHMARK(float_json);
BENCHMARK(json_floats)->DenseRange(0, 2);
