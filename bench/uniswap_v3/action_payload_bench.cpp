// What the pool does with each action a request carries: read the payload (typed from
// JSON, or from a held value as raw-or-user-level) and convert a user-level action.
#include <benchmark/benchmark.h>

#include <string_view>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/actions/into_raw.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::uniswap_v3;

constexpr std::string_view kMint =
    R"({"name":"mint","args":{"from":"0x00000000000000000000000000000000000000aa","price_lower":"1800",)"
    R"("price_upper":"2200.5","amount0_desired":"1.5","amount1_desired":"2500","amount0_min":"0.1",)"
    R"("amount1_min":"0"}})";
constexpr std::string_view kRawSwap =
    R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"-1e18","sqrt_price_limit_x96":"0x1e5"}})";

class FixedPool final : public PoolView {
 public:
  std::uint8_t decimals0() const override { return 6; }
  std::uint8_t decimals1() const override { return 18; }
  std::int64_t tick_spacing() const override { return 60; }
  kvq::wideint::I24 current_tick() const override { return tick_; }
  kvq::wideint::U160 sqrt_price_x96() const override { return *get_sqrt_ratio_at_tick(tick_); }
  std::optional<PositionView> find_position(const kvq::core::EthAddr&, kvq::wideint::I24,
                                            kvq::wideint::I24) const override {
    return std::nullopt;
  }

 private:
  // A price of 2000 (token0 with 6 decimals, token1 with 18) lies near tick 352,300, inside the range.
  kvq::wideint::I24 tick_{352300};
};

void ReadUserActionJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ks::from_json<PyUniswapV3Action>(kMint));
}
BENCHMARK(ReadUserActionJson);

void ReadRawActionJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ks::from_json<RawUniswapV3Action>(kRawSwap));
}
BENCHMARK(ReadRawActionJson);

// The generic-payload path: the value is held, the raw form tried first.
void ReadUserOrRawHeld(benchmark::State& state) {
  const ks::Value held = *ks::read_json(kMint);
  for (auto _ : state) {
    ks::ValueReader r(held);
    benchmark::DoNotOptimize(read_user_or_raw(r));
  }
}
BENCHMARK(ReadUserOrRawHeld);

void IntoRawMintByDesiredAmounts(benchmark::State& state) {
  const PyUniswapV3Action mint = *ks::from_json<PyUniswapV3Action>(kMint);
  const FixedPool pool;
  const kvq::core::EthAddr sender;
  for (auto _ : state) benchmark::DoNotOptimize(into_raw(mint, pool, sender));
}
BENCHMARK(IntoRawMintByDesiredAmounts);

}  // namespace
