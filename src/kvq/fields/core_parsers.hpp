#pragma once
// The two parsers whose whitelists a core observation reads: the first of each type
// held by any scope of the registry, as `SimulatorRegistry::find_parser` finds them.
// The answer depends only on the registry's parsers, in scope order, and the type of
// each; kept with that list, it is given again after a walk that compares addresses
// only, where finding it anew compares type names parser by parser.
#include <typeinfo>
#include <utility>
#include <vector>

#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/common_field.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/simulator_registry.hpp"

namespace kvq::fields {

class CoreParsers {
 public:
  struct Found {
    const AgentAnyProtocolFieldParser* agent = nullptr;  // none when the registry has none
    const CommonFieldParser* common = nullptr;
  };

  Found find(const SimulatorRegistry& registry);

 private:
  // The levels of the scopes, in `find_parser`'s order, that decide the answer: the
  // parser, none included, and its type; up to the later of the two parsers, or every
  // level when one is missing.
  using Held = std::vector<std::pair<const FieldParser*, const std::type_info*>>;

  bool holds_the_same(const SimulatorRegistry& registry) const;

  Held held_;
  Found found_;
  bool known_ = false;
};

}  // namespace kvq::fields
