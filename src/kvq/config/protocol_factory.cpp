#include "kvq/config/protocol_factory.hpp"

#include <fmt/format.h>

#include <iterator>

#include "kvq/serial/codec.hpp"

namespace kvq::config {

std::expected<FactoryOutput, ErrorChain> check_config(const ProtocolFactory& factory, FactoryContext& context,
                                                      serial::Value common, bool is_backtest, serial::Value entry) {
  auto checked =
      check_protocol_config(factory.id().as_str(), std::move(common), factory.common_schema(), std::move(entry),
                            is_backtest ? factory.backtest_schema() : factory.simulation_schema());
  if (!checked) return std::unexpected(std::move(checked.error()));
  return factory.build(context, std::move(checked->common), is_backtest, std::move(checked->entry));
}

std::expected<FactoryOutput, ErrorChain> build_protocols_from_config(const ConfigVersion& config,
                                                                     const FactoryIndex& factories,
                                                                     FactoryContext& context) {
  const serial::Value common = serial::write_value(config.common, serial::WriteContext{});
  const bool is_backtest = std::holds_alternative<BackTestEnv>(config.simulation_or_backtest_environment);
  const ProtocolEntries& entries =
      is_backtest ? std::get<BackTestEnv>(config.simulation_or_backtest_environment).protocols_to_replay
                  : std::get<SimulationEnv>(config.simulation_or_backtest_environment).protocols_to_simulate;
  FactoryOutput out;
  for (const auto& [kind, entry] : entries) {
    const auto factory = factories.find(std::string(kind.as_str()));
    if (factory == factories.end())
      return std::unexpected(ErrorChain(fmt::format("Expected protocol kind {} which does not exist", kind)));
    auto built = check_config(*factory->second, context, common, is_backtest, entry);
    if (!built) return std::unexpected(std::move(built.error()));
    std::move(built->protocols.begin(), built->protocols.end(), std::back_inserter(out.protocols));
    std::move(built->generators.begin(), built->generators.end(), std::back_inserter(out.generators));
  }
  return out;
}

}  // namespace kvq::config
