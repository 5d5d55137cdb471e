#pragma once
// Where the values of one group of fields come from: the generator at a position of
// the simulator's list, the protocol under an id in the shared state, or the base
// fields, which no observable reports (aggregations compute them).
#include <cstdint>
#include <variant>

#include "kvq/core/identifier.hpp"

namespace kvq::engine {

struct ObservableSource {
  struct Generator {
    std::uint64_t index = 0;
    friend bool operator==(const Generator&, const Generator&) = default;
  };
  struct Protocol {
    core::IdentifierOrAddr id;
    friend bool operator==(const Protocol&, const Protocol&) = default;
  };
  struct BaseField {
    friend bool operator==(const BaseField&, const BaseField&) = default;
  };

  std::variant<Generator, Protocol, BaseField> value;
  friend bool operator==(const ObservableSource&, const ObservableSource&) = default;
};

}  // namespace kvq::engine
