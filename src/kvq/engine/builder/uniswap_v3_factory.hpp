#pragma once
// The built-in protocol factory "uniswap_v3": turns a simulation entry or a
// back-test entry of the document's environment into native pools (and, in a
// back-test, the generators replaying them). Custom pools take their tokens'
// decimals from the build's market-data lookups and their starting price from an
// oracle of their own, built from the simulation's spot configuration; historical
// pools are read through the build's lookups, which need the simulation's
// market-data client.
//
// Its saved form is the record "UniswapV3Factory" with the single member "id"
// (positional: "struct UniswapV3Factory with 1 element"; other keys are skipped when
// read). It keeps no market-data configuration of its own: the build lends it one.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq/config/protocol_factory.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/sim/action_judge.hpp"

namespace kvq::engine {

class UniswapV3Factory final : public config::ProtocolFactory {
 public:
  UniswapV3Factory();
  // A factory under another id.
  explicit UniswapV3Factory(core::Identifier id);

  std::string debug_text() const override;  // "UniswapV3Factory { id: Identifier(\"uniswap_v3\") }"
  std::expected<serial::Value, serial::Error> write(const serial::WriteContext& w) const override;
  const core::Identifier& id() const override { return id_; }
  config::ObtainedSchema simulation_schema() const override;
  config::ObtainedSchema backtest_schema() const override;
  config::ObtainedSchema common_schema() const override;
  // A pool name that is neither a name nor an address.
  std::optional<std::string> refused_field(const serial::Value& entry, bool is_backtest, std::string_view entry_path,
                                           std::span<const std::string_view> addressed) const override;
  // The context must be a BuildStepContext.
  std::expected<config::FactoryOutput, ErrorChain> build(config::FactoryContext& context, serial::Value common,
                                                         bool is_backtest, serial::Value entry) const override;

 private:
  friend struct serial::Description<UniswapV3Factory>;

  core::Identifier id_;
};

// The pool's judge of the actions on a pool entry that did not build: what their
// arguments ask, without a state, for the warnings of a document refused before its
// pools were built.
std::unique_ptr<sim::ActionJudge> unbuilt_pool_judge();

}  // namespace kvq::engine

namespace kvq::serial {

template <>
struct Codec<engine::UniswapV3Factory> : DeclaredRecord<engine::UniswapV3Factory> {};

}  // namespace kvq::serial
