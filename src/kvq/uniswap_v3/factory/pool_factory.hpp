#pragma once
// The pools of one of the pool factory's entries, built in document order: in a
// simulation every custom pool, then every historical pool; in a back-test every
// historical pool, each followed by the generator replaying it. Every market-data
// and spot read is made at the reference block, the one before the start block (0
// when the run starts at 0); the pools are stamped with the start block and its
// timestamp. The first failure ends the build and drops what was built.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/sim/protocol.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/tx_generator.hpp"
#include "kvq/uniswap_v3/factory/config_pools.hpp"
#include "kvq/uniswap_v3/factory/historical_pool.hpp"
#include "kvq/uniswap_v3/factory/protocol_config.hpp"

namespace kvq::uniswap_v3 {

// What the build reads of the simulator under construction.
class PoolFactoryInputs {
 public:
  virtual ~PoolFactoryInputs() = default;
  virtual const sim::SimulationTime& time() const = 0;
  // The token's decimals from its market-data information; none when it has none.
  virtual std::expected<std::optional<std::uint8_t>, ErrorChain> token_decimals(const core::TokenSymbol& token) = 0;
  // One whole `base` in `quote` at `block`, from an oracle of its own built from the
  // simulation's spot configuration and brought up to `block`.
  virtual std::expected<double, ErrorChain> starting_price(const core::TokenSymbol& base,
                                                           const core::TokenSymbol& quote, std::uint64_t block) = 0;
  // The real pool at `address` at the end of `block`; an error when the simulation
  // has no market data. `field`: the address's document path, where a failure the
  // document causes (a recorded cache without the pool) is placed.
  virtual std::expected<HistoricalPoolData, ErrorChain> historical_pool(const core::EthAddr& address,
                                                                        std::uint64_t block,
                                                                        std::string_view field) = 0;
  // The generator that replays the real pool's calls on the pool named `pool_name`.
  virtual std::expected<sim::TxGeneratorPtr, ErrorChain> replay_generator(const core::IdentifierOrAddr& pool_name,
                                                                          const core::EthAddr& address) = 0;
  // Tells the user of what an entry asks that builds but runs otherwise than a user
  // likely meant; `field` is the document path.
  virtual void warn(std::string field, std::string message) = 0;
};

struct BuiltPools {
  std::vector<sim::ProtocolPtr> protocols;
  std::vector<sim::TxGeneratorPtr> generators;
};

// The pool's judge of the actions on an entry that did not build: what their arguments
// ask, without a state (the warnings of a document refused before its pools are);
// defined beside the pool's own judge (action_judgement.cpp).
std::unique_ptr<sim::ActionJudge> unbuilt_action_judge();

// start_block − 1, or 0 at block 0.
constexpr std::uint64_t reference_block(std::uint64_t start_block) { return start_block == 0 ? 0 : start_block - 1; }

// A simulation entry's pools; no generators. A custom pool's token without
// information fails with "Token {symbol} not found"; a fee tier that gives no pool fee
// fails before any market data is read, under the field's document path (the entry's
// own, `entry_path`, in front) with the form a fee tier takes; one above the 1 % tier,
// the largest on the chain, is a warning.
std::expected<BuiltPools, ErrorChain> build_simulation_pools(const UniswapV3Protocol& entry, PoolFactoryInputs& inputs,
                                                             std::string_view entry_path = {});

// A back-test entry's pools, each with its replaying generator; `entry_path` is the
// entry's document path.
std::expected<BuiltPools, ErrorChain> build_backtest_pools(const Pools<UniswapV3HistoricalState>& entry,
                                                           PoolFactoryInputs& inputs, std::string_view entry_path = {});

}  // namespace kvq::uniswap_v3
