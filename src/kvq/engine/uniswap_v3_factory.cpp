#include "kvq/engine/uniswap_v3_factory.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/config/schemas.hpp"
#include "kvq/config/uniswap_v3_intake.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/engine/build_step_context.hpp"
#include "kvq/engine/tessarul_historical_pools.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/uniswap_v3/pool_factory.hpp"

template <>
struct kvq::serial::Description<kvq::engine::UniswapV3Factory> {
  using T = kvq::engine::UniswapV3Factory;
  static constexpr auto value = record<T>("UniswapV3Factory", field("id", &T::id_));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::UniswapV3Factory)

namespace kvq::engine {
namespace {

// The factory's reads of the simulator under construction.
class BuilderPoolInputs final : public uniswap_v3::PoolFactoryInputs {
 public:
  BuilderPoolInputs(const BuildStepContext& context, const uniswap_v3::HistoricalPools* historical)
      : context_(context), historical_(historical) {}

  const sim::SimulationTime& time() const override { return context_.time(); }

  std::expected<std::optional<std::uint8_t>, ErrorChain> token_decimals(const core::TokenSymbol& token) override {
    auto found = context_.state().runtime.block_on([&] { return context_.lookups().token_info(token.as_str()); });
    if (!found) return std::unexpected(ErrorChain(found.error().to_string()));
    const market_data::cached::TokenInfoResult& info = *found;
    if (!info) return std::nullopt;
    return info->decimals;
  }

  // The simulation's oracle is not built yet (nor touched): a private one from a
  // copy of its configuration, dropped once the price is read.
  std::expected<double, ErrorChain> starting_price(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                                                   std::uint64_t block) override {
    spot::SpotOracleBuilder configuration = context_.state().spot_oracle_builder;
    auto oracle = std::move(configuration).build();
    if (!oracle) return std::unexpected(ErrorChain(oracle.error().to_string()));
    if (auto refreshed = oracle->refresh(time(), block); !refreshed)
      return std::unexpected(ErrorChain(refreshed.error().to_string()));
    auto price = oracle->get_spot(base, quote, time(), block);
    if (!price) return std::unexpected(price.error().to_chain());
    return *price;
  }

  std::expected<const uniswap_v3::HistoricalPools*, ErrorChain> historical_pools() override {
    const auto& client = context_.state().tessarul_client;
    if (!client) return std::unexpected(ErrorChain("Tessarul client is unavailable"));
    if (historical_ != nullptr) return historical_;
    if (!market_) market_.emplace(context_.lookups(), context_.state().runtime);
    return &*market_;
  }

 private:
  const BuildStepContext& context_;
  const uniswap_v3::HistoricalPools* historical_;
  std::optional<TessarulHistoricalPools> market_;  // the simulation's own, when none is lent
};

std::expected<config::FactoryOutput, ErrorChain> output_of(std::expected<uniswap_v3::BuiltPools, ErrorChain> built) {
  if (!built) return std::unexpected(std::move(built.error()));
  return config::FactoryOutput{std::move(built->protocols), std::move(built->generators)};
}

}  // namespace

UniswapV3Factory::UniswapV3Factory(const uniswap_v3::HistoricalPools* historical)
    : id_(*core::Identifier::create("uniswap_v3")), historical_(historical) {}

UniswapV3Factory::UniswapV3Factory(core::Identifier id) : UniswapV3Factory() { id_ = std::move(id); }

std::string UniswapV3Factory::debug_text() const {
  return fmt::format("UniswapV3Factory {{ id: Identifier({}) }}", core::debug_quote(id_.as_str()));
}

std::expected<serial::Value, serial::Error> UniswapV3Factory::write(const serial::WriteContext& w) const {
  return serial::Codec<UniswapV3Factory>::write(*this, w);
}

config::ObtainedSchema UniswapV3Factory::simulation_schema() const { return config::uniswap_v3_simulation_schema(); }
config::ObtainedSchema UniswapV3Factory::backtest_schema() const { return config::uniswap_v3_backtest_schema(); }
config::ObtainedSchema UniswapV3Factory::common_schema() const { return config::common_schema(); }

// The entry passed the factory's schema in `check_config`; the common section is the
// document's, which passed the document's checks before any factory ran, and the
// pools take what they need of it from the build's clock.
std::expected<config::FactoryOutput, ErrorChain> UniswapV3Factory::build(config::FactoryContext& context,
                                                                         serial::Value /*common*/, bool is_backtest,
                                                                         serial::Value entry) const {
  const auto* step = context.as<BuildStepContext>();
  if (step == nullptr) kvq::panic("the pool factory was lent a context that is not a simulator's build");
  BuilderPoolInputs inputs(*step, historical_);
  if (is_backtest) {
    auto pools = config::read_uniswap_v3_backtest_entry(entry);
    if (!pools) return std::unexpected(std::move(pools.error()));
    return output_of(uniswap_v3::build_backtest_pools(*pools, inputs));
  }
  auto protocol = config::read_uniswap_v3_simulation_entry(entry);
  if (!protocol) return std::unexpected(std::move(protocol.error()));
  return output_of(uniswap_v3::build_simulation_pools(*protocol, inputs));
}

}  // namespace kvq::engine
