#pragma once
// Protocol factories: what turns one entry of a document's environment into the
// protocols and transaction generators of a simulation. The entry's key names the
// factory (its id); the factory publishes the schemas that the common section and
// its entries must satisfy, and builds only from values that passed them.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq/base/downcast.hpp"
#include "kvq/base/error_chain.hpp"
#include "kvq/config/config_file.hpp"
#include "kvq/config/schema_check.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/protocol.hpp"
#include "kvq/sim/tx_generator.hpp"

namespace kvq::config {

// What one entry contributes, in the order built.
struct FactoryOutput {
  std::vector<sim::ProtocolPtr> protocols;
  std::vector<sim::TxGeneratorPtr> generators;
};

// What a simulator's build lends every factory (its time settings and the shared
// state under construction). The engine defines it; a factory that needs it takes
// it back with `as<T>()`. Passed on to `build` unchanged.
class FactoryContext : public Downcast<FactoryContext> {
 public:
  virtual ~FactoryContext() = default;
};

// The id of the package's own pool factory.
inline constexpr std::string_view kNativePoolFactoryId = "uniswap_v3";

class ProtocolFactory {
 public:
  virtual ~ProtocolFactory() = default;

  // The factory as logs show it: its kind and what identifies it.
  virtual std::string debug_text() const = 0;
  // The factory's saved form; a factory that has none fails, naming itself.
  virtual std::expected<serial::Value, serial::Error> write(const serial::WriteContext& w) const = 0;
  // The key under which the factory's entries stand in the environment.
  virtual const core::Identifier& id() const = 0;
  // What an entry of "protocols_to_simulate", an entry of "protocols_to_replay" and
  // the common section must satisfy; an error when the factory cannot give one.
  virtual ObtainedSchema simulation_schema() const = 0;
  virtual ObtainedSchema backtest_schema() const = 0;
  virtual ObtainedSchema common_schema() const = 0;
  // Where a field of `entry` that the entry's schema refuses stands (under
  // `entry_path`, the entry's document path) and the form it expected, put in front of
  // the schema's report, which names no field a user wrote; none when the factory
  // cannot tell, as by default. `addressed`: the protocol ids the document's actions
  // name, which a misspelt name may have meant.
  virtual std::optional<std::string> refused_field(const serial::Value& /*entry*/, bool /*is_backtest*/,
                                                   std::string_view /*entry_path*/,
                                                   std::span<const std::string_view> /*addressed*/) const {
    return std::nullopt;
  }
  // Builds from values that passed the schemas (check_config).
  virtual std::expected<FactoryOutput, ErrorChain> build(FactoryContext& context, serial::Value common,
                                                         bool is_backtest, serial::Value entry) const = 0;
};

// The common value against the factory's common schema, then the entry against
// its back-test or simulation schema, then `build` with the two values as checked.
// A failed check, or a schema the factory could not give, is "Protocol provided an
// invalid config for <id>" with the cause beneath, and the factory's `refused_field`
// in front when it names one (`addressed` lent to it); nothing is built then.
std::expected<FactoryOutput, ErrorChain> check_config(const ProtocolFactory& factory, FactoryContext& context,
                                                      serial::Value common, bool is_backtest,
                                                      const serial::Value& entry,
                                                      std::span<const std::string_view> addressed = {});

// Where the entries of a factory stand in the document
// ("simulation_environment.protocols_to_simulate.uniswap_v3").
std::string entry_path(bool is_backtest, std::string_view kind);

// The factories a builder was given, by id.
using FactoryIndex = std::unordered_map<std::string, const ProtocolFactory*>;

// Every entry of the document's environment, in document order, through
// `check_config` of the factory its key names (back-test entries with the flag
// set), the outputs joined in that order. An entry whose key names no factory
// fails with "Expected protocol kind <key> which does not exist" under the key's
// document path, the ids added and the nearest of them; the first error ends the
// step.
std::expected<FactoryOutput, ErrorChain> build_protocols_from_config(const ConfigVersion& config,
                                                                     const FactoryIndex& factories,
                                                                     FactoryContext& context);

}  // namespace kvq::config
