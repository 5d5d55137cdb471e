#pragma once
// The three 10 MB documents the reading benchmarks share: market-data rows, a
// configuration-like tree nested 52 deep, and arrays of numbers.
#include <cstdint>
#include <random>
#include <string>

#include "kvq/serial/float_text.hpp"

namespace bench_docs {

// Many small records of numbers, short texts, nested lists and floats, like a
// simulator dump or a page of market data.
inline std::string market_rows(std::size_t size) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::string out = "[";
  for (int i = 0; out.size() < size; ++i) {
    if (i) out += ',';
    out += R"({"token_id":")" + std::to_string(rng() % 100000) + R"(","tick_lower":)" +
           std::to_string(static_cast<std::int64_t>(rng() % 1774544) - 887272) + R"(,"liquidity":[)" +
           std::to_string(rng() & 0xffffffff) + "," + std::to_string(rng() & 0xffffffff) +
           R"(],"pool_name":"USDC/WETH 0.05%","fee":)" + kvq::serial::float_json(real(rng)) +
           R"(,"active":true,"note":null})";
  }
  return out + "]";
}

// Sections of settings nested 52 deep, with names, flags and a few numbers at
// every level, repeated until the document is `size` bytes.
inline std::string config_tree(std::size_t size) {
  std::mt19937_64 rng(7);
  std::string out = "[";
  for (int i = 0; out.size() < size; ++i) {
    if (i) out += ',';
    std::string open, close;
    for (int depth = 0; depth < 51; ++depth) {
      open += R"({"name":"section_)" + std::to_string(depth) + R"(","enabled":)" + (rng() % 2 ? "true" : "false") +
              R"(,"weight":)" + std::to_string(rng() % 1000) + R"(,"child":)";
      close += "}";
    }
    out += open + R"({"leaf":"value"})" + close;
  }
  return out + "]";
}

// Arrays of integers and floats, as a time series is stored.
inline std::string number_arrays(std::size_t size) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> real(0, 1e4);
  std::string out = "[";
  for (int i = 0; out.size() < size; ++i) {
    if (i) out += ',';
    out += '[';
    for (int k = 0; k < 64; ++k) {
      if (k) out += ',';
      out += k % 2 ? kvq::serial::float_json(real(rng)) : std::to_string(rng() % 10000000000ULL);
    }
    out += ']';
  }
  return out + "]";
}

}  // namespace bench_docs
