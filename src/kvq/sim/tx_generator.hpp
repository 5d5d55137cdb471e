#pragma once
// A source of transaction requests: the agents (all of them in one generator), a
// historical replay, or a binding to a user's Python object. Before each processed
// block the engine asks every generator for its requests and for the block it wants
// next.
//
// In documents a generator is a one-member map from its type tag to its body, read
// through the registry of the "TxGenerator" interface; every generator type
// registers its tag and body reader at start-up, before the first read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/downcast.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/tag_registry.hpp"
#include "kvq/sim/engine_context.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::sim {

class Observable;
class ObservableConsumer;

// One generator's answer for a block: its requests, in the order it wants them run
// among requests of equal `order`, and the block it wants processed next.
struct GeneratorBatch {
  std::vector<TxRequest> requests;
  NextBlock next_block;
};

class TxGenerator : public Downcast<TxGenerator> {
 public:
  virtual ~TxGenerator() = default;

  virtual std::unique_ptr<TxGenerator> clone() const = 0;
  virtual const Observable* as_observable() const { return nullptr; }
  virtual Observable* as_observable() { return nullptr; }
  virtual const ObservableConsumer* as_observable_consumer() const { return nullptr; }
  virtual ObservableConsumer* as_observable_consumer() { return nullptr; }
  virtual std::string debug_text() const = 0;

  virtual const core::Identifier& id() const = 0;
  // Whether its requests may be any, to any protocol and from any wallet, as a user's
  // code may send: what the build tells of the run from a document's actions alone then
  // may not hold. The agents' (the document's own actions) and a replay's (the chain's
  // recorded calls) are known before the run.
  virtual bool may_send_any_request() const { return true; }
  // The requests for the reading's block, nothing when the generator has none to give,
  // or an error (which does not stop the other generators).
  virtual Result<std::optional<GeneratorBatch>> next(const ClockReading& clock, engine::SharedState& state,
                                                     const engine::ObserverOutputs& outputs) = 0;
  // The fill of `block` failed, so the block will be processed again as if this one
  // had not been: a generator that spent work on its last `next` for that block (its
  // queued calls, its due events) puts it back, so that the next call hands out the
  // same. `handed_out` holds the requests that `next` gave, in its order (none when
  // it gave none): a generator handing out requests it cannot make again takes them
  // back from there rather than keeping copies of every request it gives. A
  // generator whose last `next` was for another block leaves everything as it is.
  virtual void take_back(std::uint64_t /*block*/, std::vector<TxRequest> /*handed_out*/) {}

  virtual std::string_view type_tag() const = 0;
  virtual serial::Value write_body(const serial::WriteContext& w) const = 0;
};

using TxGeneratorPtr = std::unique_ptr<TxGenerator>;
using TxGeneratorRegistry = serial::TagRegistry<TxGeneratorPtr>;

// The process-wide registry.
TxGeneratorRegistry& tx_generator_registry();

}  // namespace kvq::sim

namespace kvq::serial {

template <>
struct Codec<sim::TxGeneratorPtr> : TaggedCodec<sim::TxGeneratorPtr, &sim::tx_generator_registry> {};

}  // namespace kvq::serial
