/*
 * Builds Uniswap v3 pools for a simulator under construction, from a configuration entry in either
 * its simulation or its backtest form. The build reads the entry, then the common section, and
 * hands the entry to the matching pool builder along with an inputs object. Through that object
 * the pool code asks back for the time, token decimals, starting prices and historical pools, so
 * each lookup runs only when it is asked for. The inputs turn the failures of their sources into
 * an ErrorChain.
 */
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
  // Only the id is part of the document; the lent historical pools and the token provider are left
  // out of it.
  static constexpr auto value = record<T>("UniswapV3Factory", field("id", &T::id_));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::UniswapV3Factory)

namespace kvq::engine {
namespace {

// Rebuilds a report as an ErrorChain from the inside out: the last message starts the chain and
// each earlier one is wrapped around it. Messages a, b, c start it at c, then add b, then a, which
// ends up outermost. The report must have at least one message, since back() needs one.
ErrorChain chain_of(const sim::ErrorReport& report) {
  const auto messages = report.chain();
  ErrorChain chain(messages.back());
  for (auto it = messages.rbegin() + 1; it != messages.rend(); ++it) chain.context(*it);
  return chain;
}

// The factory's reads of the simulator under construction.
class BuilderPoolInputs final : public uniswap_v3::PoolFactoryInputs {
 public:
  BuilderPoolInputs(const BuildStepContext& context, const uniswap_v3::HistoricalPools* historical,
                    const market_data::DataSourceProvider& tokens)
      : context_(context), historical_(historical), tokens_(tokens) {}

  const sim::SimulationTime& time() const override { return context_.time(); }

  std::expected<std::optional<std::uint8_t>, ErrorChain> token_decimals(const core::TokenSymbol& token) override {
    // block_on holds this thread until the lookup is done, so the references the lambda captures
    // stay valid throughout.
    auto found =
        context_.state().runtime.block_on([&] { return market_data::cached_token_info(token.as_str(), tokens_); });
    if (!found) return std::unexpected(ErrorChain(found.error().to_string()));
    const market_data::cached::TokenInfoResult& info = *found;
    // Two different outcomes: a lookup that failed is an error above, while one that worked but
    // found no token is an empty optional, left for the pool code to judge.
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
    // The new oracle is refreshed for the same time and block at which the price is then read.
    if (auto refreshed = oracle->refresh(time(), block); !refreshed)
      return std::unexpected(ErrorChain(refreshed.error().to_string()));
    auto price = oracle->get_spot(base, quote, time(), block);
    if (!price) return std::unexpected(chain_of(price.error()));
    return *price;
  }

  // The client is required even when a source was lent: without it the call fails before
  // historical_ is looked at. After that a lent source wins; otherwise market_ is made at the
  // first call and reused by later ones. The pointer then leads into this object and is valid only
  // as long as it lives.
  std::expected<const uniswap_v3::HistoricalPools*, ErrorChain> historical_pools() override {
    const auto& client = context_.state().tessarul_client;
    if (!client) return std::unexpected(ErrorChain("Tessarul client is unavailable"));
    if (historical_ != nullptr) return historical_;
    if (!market_) market_.emplace(*client, context_.state().runtime);
    return &*market_;
  }

 private:
  // A borrowed reference, like the token provider below: this object lives on the stack of one
  // build call and must not outlast it.
  const BuildStepContext& context_;
  const uniswap_v3::HistoricalPools* historical_;
  std::optional<TessarulHistoricalPools> market_;  // the simulation's own, when none is lent
  const market_data::DataSourceProvider& tokens_;
};

std::expected<config::FactoryOutput, ErrorChain> output_of(std::expected<uniswap_v3::BuiltPools, ErrorChain> built) {
  if (!built) return std::unexpected(std::move(built.error()));
  return config::FactoryOutput{std::move(built->protocols), std::move(built->generators)};
}

}  // namespace

// Dereferencing the result of create relies on the literal being a valid identifier.
UniswapV3Factory::UniswapV3Factory(const uniswap_v3::HistoricalPools* historical,
                                   market_data::DataSourceProvider tokens)
    : id_(*core::Identifier::create("uniswap_v3")), historical_(historical), tokens_(std::move(tokens)) {}

// Starts from the default factory and replaces nothing but the id, so the sources keep their
// defaults.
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

std::expected<config::FactoryOutput, ErrorChain> UniswapV3Factory::build(config::FactoryContext& context,
                                                                         serial::Value common, bool is_backtest,
                                                                         serial::Value entry) const {
  const auto* step = context.as<BuildStepContext>();
  // A context of another type is a mistake in the program, not in the configuration, so it panics
  // instead of returning an error.
  if (step == nullptr) kvq::panic("the pool factory was lent a context that is not a simulator's build");
  BuilderPoolInputs inputs(*step, historical_, tokens_);
  if (is_backtest) {
    auto pools = config::read_uniswap_v3_backtest_entry(std::move(entry));
    if (!pools) return std::unexpected(std::move(pools.error()));
    // The common section is read for its errors alone and its value dropped: a malformed one fails
    // the build although no pool setting is taken from it here. As it comes after the entry, the
    // entry's error is the one reported when both are bad.
    if (auto read = config::read_common_section(std::move(common)); !read)
      return std::unexpected(std::move(read.error()));
    return output_of(uniswap_v3::build_backtest_pools(*pools, inputs));
  }
  auto protocol = config::read_uniswap_v3_simulation_entry(std::move(entry));
  if (!protocol) return std::unexpected(std::move(protocol.error()));
  if (auto read = config::read_common_section(std::move(common)); !read)
    return std::unexpected(std::move(read.error()));
  return output_of(uniswap_v3::build_simulation_pools(*protocol, inputs));
}

}  // namespace kvq::engine
