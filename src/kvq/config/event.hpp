#pragma once
// The events of an agent's strategy: a body (a name and its actions; a
// continuous event also runs again every `frequency` blocks) fired at a point in
// time or at a block.
//
// An event carries no tag. It is held back whole and read first in the timestamp
// form ("timestamp" beside the body's keys), then in the block form
// ("block_number"); each form is a map refusing any key outside its trigger and
// the body's keys. An event that fits neither fails with "data did not match any
// variant of untagged enum Event", which so stands for every error inside it,
// its actions' included, placed where the form that got furthest failed.
#include <expected>
#include <variant>
#include <vector>

#include "kvq/config/action.hpp"
#include "kvq/config/timestamp.hpp"
#include "kvq/core/arc_str.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/uint_amount.hpp"

namespace kvq::config {

// Runs once.
struct TimedBody {
  core::ArcStr name;
  std::vector<Action> actions;
  friend bool operator==(const TimedBody&, const TimedBody&) = default;
};

// Runs again every `frequency` blocks.
struct ContinuousBody {
  core::ArcStr name;
  sim::UIntAmount frequency;
  std::vector<Action> actions;
  friend bool operator==(const ContinuousBody&, const ContinuousBody&) = default;
};

// When an event fires: a point in time, or a block number.
using EventTrigger = std::variant<Timestamp, sim::UIntAmount>;

template <class Body>
struct Event {
  EventTrigger trigger;
  Body body;
  friend bool operator==(const Event&, const Event&) = default;
};

using TimedEvent = Event<TimedBody>;
using ContinuousEvent = Event<ContinuousBody>;

}  // namespace kvq::config

namespace kvq::serial {

// {"name": ..., "actions": [...]} ("frequency" too for a continuous body),
// "actions" empty when missing, other keys refused.
template <>
struct Codec<config::TimedBody> : DeclaredRecord<config::TimedBody> {};
template <>
struct Codec<config::ContinuousBody> : DeclaredRecord<config::ContinuousBody> {};

// Written as the trigger's key and value, then the body's keys.
template <class Body>
struct Codec<config::Event<Body>> {
  static std::expected<config::Event<Body>, Error> read(Reader& r);
  static Value write(const config::Event<Body>& x, const WriteContext& w);
};

}  // namespace kvq::serial
