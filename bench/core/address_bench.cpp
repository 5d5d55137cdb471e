/*
 * Times equality, hashing and copying of parsed addresses. Two spellings of one address, mixed
 * case and lower case, are each parsed once into a function static that the address benchmarks
 * share; the identifier benchmark parses its own value before its loop.
 */
#include <benchmark/benchmark.h>

#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"

namespace {

using kvq::core::EthAddress;

const EthAddress& mixed() {
  static const EthAddress a = *EthAddress::from_str("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  return a;
}
const EthAddress& lower() {
  static const EthAddress a = *EthAddress::from_str("0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  return a;
}

void BM_AddressEquality(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mixed() == lower());
}
void BM_AddressHash(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mixed().hash());
}
// The same text as mixed(), so this time can be set beside BM_AddressHash.
void BM_IdentifierOrAddrHash(benchmark::State& state) {
  const auto id = *kvq::core::IdentifierOrAddr::from_str("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  for (auto _ : state) benchmark::DoNotOptimize(id.hash());
}
void BM_AddressCopy(benchmark::State& state) {
  for (auto _ : state) {
    EthAddress copy = mixed();
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(BM_AddressEquality);
BENCHMARK(BM_AddressHash);
BENCHMARK(BM_IdentifierOrAddrHash);
BENCHMARK(BM_AddressCopy);

}  // namespace
