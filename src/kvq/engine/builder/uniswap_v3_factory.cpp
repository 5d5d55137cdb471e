/*
 * Turns one entry of the configuration into pools and their transaction generators, for a
 * simulation or a back-test. The factory itself holds just its id: `build` reads the entry into a
 * typed form, wraps the build step's context in an adapter, and passes both to the pool library.
 * The library calls back through that adapter for the clock, token decimals, starting prices,
 * recorded pools, replay generators and warnings, so it needs no knowledge of the builder.
 * Failures travel back as error chains, and the first one ends the factory's build.
 */
#include "kvq/engine/builder/uniswap_v3_factory.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/config/schemas.hpp"
#include "kvq/config/uniswap_v3_intake.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/engine/builder/build_step_context.hpp"
#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/engine/replay/historical_pool_load.hpp"
#include "kvq/market_data/engine_access/recorded_pools.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/uniswap_v3/factory/pool_factory.hpp"

template <>
struct kvq::serial::Description<kvq::engine::UniswapV3Factory> {
  using T = kvq::engine::UniswapV3Factory;
  // The id is the whole serialised state, so a factory read back builds as the one written did. A
  // new member that affects the build needs a field here too.
  static constexpr auto value = record<T>("UniswapV3Factory", field("id", &T::id_));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::UniswapV3Factory)

namespace kvq::engine {
namespace {

// The factory's reads of the simulator under construction, market data through the
// build's lookups.
class BuilderPoolInputs final : public uniswap_v3::PoolFactoryInputs {
 public:
  // Keeps a reference, not a copy: the context must outlive this object.
  explicit BuilderPoolInputs(const BuildStepContext& context) : context_(context) {}

  const sim::SimulationTime& time() const override { return context_.time(); }

  std::expected<std::optional<std::uint8_t>, ErrorChain> token_decimals(const core::TokenSymbol& token) override {
    auto found = context_.lookups().token_info(context_.state().runtime, token.as_str());
    if (!found) return std::unexpected(ErrorChain::of(found.error()));
    const market_data::cached::TokenInfoResult& info = *found;
    // Three outcomes are kept apart: a failed lookup is an error, a token the lookup does not know
    // is an empty optional, and a known one gives its decimals.
    if (!info) return std::nullopt;
    return info->decimals;
  }

  // The simulation's oracle is not built yet (nor touched): a private one from a
  // copy of its configuration, dropped once the price is read.
  std::expected<double, ErrorChain> starting_price(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                                                   std::uint64_t block) override {
    // `build` is called on an rvalue and may consume the configuration, so it works on a copy and
    // the state's own stays whole for the simulator's oracle.
    spot::SpotOracleBuilder configuration = context_.state().spot_oracle_builder;
    auto oracle = std::move(configuration).build();
    if (!oracle) return std::unexpected(ErrorChain::of(oracle.error()));
    // The oracle is brought to the build's time and the given block before it is asked, and the
    // price is then read at that same time and block.
    if (auto refreshed = oracle->refresh(time(), block); !refreshed)
      return std::unexpected(ErrorChain::of(refreshed.error()));
    auto price = oracle->get_spot(base, quote, time(), block);
    if (!price) return std::unexpected(ErrorChain::of(price.error()));
    return *price;
  }

  // Waits on the calling thread, which must not be a worker of the runtime.
  // A recorded cache that holds no entry for the pool says which pools it holds, at
  // the address.
  std::expected<uniswap_v3::HistoricalPoolData, ErrorChain> historical_pool(const core::EthAddr& address,
                                                                            std::uint64_t block,
                                                                            std::string_view field) override {
    // Checked before the load, so that a simulation without a client gets this plain error and no
    // read is attempted.
    if (auto available = with_market_data(); !available) return std::unexpected(std::move(available.error()));
    auto data = load_historical_pool_data(context_.lookups(), context_.state().runtime, block, address);
    if (data) return std::move(*data);
    ErrorChain error = ErrorChain::of(data.error());
    const auto source = context_.lookups().source();
    // The note is sought only after a failed load, and only when the lookups have a source. It is
    // added as context around the load's error, which stays in the chain, and starts with `field`
    // so that the reader finds the address in the document.
    if (const auto note = source ? market_data::recorded_pools_note(source->config().settings, address) : std::nullopt)
      return std::unexpected(std::move(error).context(fmt::format("{}: {}", field, *note)));
    return std::unexpected(std::move(error));
  }

  std::expected<sim::TxGeneratorPtr, ErrorChain> replay_generator(const core::IdentifierOrAddr& pool_name,
                                                                  const core::EthAddr& address) override {
    if (auto available = with_market_data(); !available) return std::unexpected(std::move(available.error()));
    // The generator gets the build's own clock, runtime and lookups, so its replay starts at the
    // simulation's time and reads through the same market data as the pools.
    auto generator =
        TessarulHistoricalGenerator::create(pool_name, address, time(), context_.state().runtime, context_.lookups());
    if (!generator) return std::unexpected(ErrorChain::of(generator.error()));
    return std::make_unique<TessarulHistoricalGenerator>(std::move(*generator));
  }

  // Goes to the build's shared warnings, beside those of the other checks, and does not stop the
  // build.
  void warn(std::string field, std::string message) override {
    context_.warnings().add(std::move(field), std::move(message));
  }

 private:
  // Real pools are read only for a simulation that keeps a market-data client.
  std::expected<void, ErrorChain> with_market_data() const {
    if (!context_.state().tessarul_client) return std::unexpected(ErrorChain("Tessarul client is unavailable"));
    return {};
  }

  const BuildStepContext& context_;
};

// Repacks the library's result as the type the factory interface returns, moving the protocols and
// generators out; an error passes through unchanged. Both branches of `build` end here.
std::expected<config::FactoryOutput, ErrorChain> output_of(std::expected<uniswap_v3::BuiltPools, ErrorChain> built) {
  if (!built) return std::unexpected(std::move(built.error()));
  return config::FactoryOutput{std::move(built->protocols), std::move(built->generators)};
}

}  // namespace

// The identifier is dereferenced without a check, so the constant must stay a valid one.
UniswapV3Factory::UniswapV3Factory() : id_(*core::Identifier::create(config::kNativePoolFactoryId)) {}

UniswapV3Factory::UniswapV3Factory(core::Identifier id) : id_(std::move(id)) {}

std::string UniswapV3Factory::debug_text() const {
  return fmt::format("UniswapV3Factory {{ id: Identifier({}) }}", core::debug_quote(id_.as_str()));
}

std::expected<serial::Value, serial::Error> UniswapV3Factory::write(const serial::WriteContext& w) const {
  return serial::Codec<UniswapV3Factory>::write(*this, w);
}

config::ObtainedSchema UniswapV3Factory::simulation_schema() const { return config::uniswap_v3_simulation_schema(); }
config::ObtainedSchema UniswapV3Factory::backtest_schema() const { return config::uniswap_v3_backtest_schema(); }
config::ObtainedSchema UniswapV3Factory::common_schema() const { return config::common_schema(); }

std::optional<std::string> UniswapV3Factory::refused_field(const serial::Value& entry, bool is_backtest,
                                                           std::string_view entry_path,
                                                           std::span<const std::string_view> addressed) const {
  return config::refused_entry_field(entry, is_backtest, entry_path, addressed);
}

// The entry passed the factory's schema in `check_config`; the common section is the
// document's, which passed the document's checks before any factory ran, and the
// pools take what they need of it from the build's clock.
std::expected<config::FactoryOutput, ErrorChain> UniswapV3Factory::build(config::FactoryContext& context,
                                                                         serial::Value /*common*/, bool is_backtest,
                                                                         serial::Value entry) const {
  // The interface lends a general context; the pools need the simulator's state, clock and
  // lookups, which only a build step's context carries. Another kind is a mistake in the calling
  // program, not in the document, hence a panic and not an error.
  const auto* step = context.as<BuildStepContext>();
  if (step == nullptr) kvq::panic("the pool factory was lent a context that is not a simulator's build");
  BuilderPoolInputs inputs(*step);
  // Where the entry stands in the document, for errors that name one of its fields.
  const std::string entry_path = fmt::format(
      "{}.{}",
      is_backtest ? "backtest_environment.protocols_to_replay" : "simulation_environment.protocols_to_simulate",
      id_.as_str());
  // The two environments write their entries differently, so each has its own reader and its own
  // pool builder. The flag must match the environment the entry came from, as it also chose the
  // path above: an id of `x` in a back-test gives `backtest_environment.protocols_to_replay.x`.
  if (is_backtest) {
    auto pools = config::read_uniswap_v3_backtest_entry(entry, entry_path);
    if (!pools) return std::unexpected(std::move(pools.error()));
    return output_of(uniswap_v3::build_backtest_pools(*pools, inputs, entry_path));
  }
  auto protocol = config::read_uniswap_v3_simulation_entry(entry, entry_path);
  // A reading error is returned before any pool is built, so no market data is asked for on behalf
  // of a malformed entry.
  if (!protocol) return std::unexpected(std::move(protocol.error()));
  return output_of(uniswap_v3::build_simulation_pools(*protocol, inputs, entry_path));
}

// Takes neither a factory nor a context, so a caller can have a judge of pool actions before any
// pool exists.
std::unique_ptr<sim::ActionJudge> unbuilt_pool_judge() { return uniswap_v3::unbuilt_action_judge(); }

}  // namespace kvq::engine
