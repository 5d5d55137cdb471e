#include "kvq/fields/core_parsers.hpp"

namespace kvq::fields {

namespace {

// Both levels of a scope, in the order `find_parser` visits them.
template <class Visit>
bool each_level(const SimulatorRegistry& registry, Visit&& visit) {
  for (const auto& scope : registry.scopes())
    for (const FieldParser* parser : {scope.entry.agent.get(), scope.entry.protocol.get()})
      if (!visit(parser, parser != nullptr ? &typeid(*parser) : nullptr)) return false;
  return true;
}

}  // namespace

bool CoreParsers::holds_the_same(const SimulatorRegistry& registry) const {
  auto next = held_.begin();
  return each_level(registry,
                    [&](const FieldParser* parser, const std::type_info* type) {
                      if (next == held_.end() || next->first != parser || next->second != type) return false;
                      ++next;
                      return true;
                    }) &&
         next == held_.end();
}

CoreParsers::Found CoreParsers::find(const SimulatorRegistry& registry) {
  if (known_ && holds_the_same(registry)) return found_;
  found_ = Found{registry.find_parser<AgentAnyProtocolFieldParser>(), registry.find_parser<CommonFieldParser>()};
  held_.clear();
  each_level(registry, [&](const FieldParser* parser, const std::type_info* type) {
    held_.emplace_back(parser, type);
    return true;
  });
  known_ = true;
  return found_;
}

}  // namespace kvq::fields
