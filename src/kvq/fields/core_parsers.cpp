#include "kvq/fields/core_parsers.hpp"

namespace kvq::fields {

namespace {

// Both levels of each scope, in the order `find_parser` visits them, until `visit`
// says to stop; false when it did.
template <class Visit>
bool each_level(const SimulatorRegistry& registry, Visit&& visit) {
  for (const auto& scope : registry.scopes())
    for (const FieldParser* parser : {scope.entry.agent.get(), scope.entry.protocol.get()})
      if (!visit(parser, parser != nullptr ? &typeid(*parser) : nullptr)) return false;
  return true;
}

}  // namespace

bool CoreParsers::holds_the_same(const SimulatorRegistry& registry) const {
  std::size_t level = 0;
  bool same = true, more = false;
  each_level(registry, [&](const FieldParser* parser, const std::type_info* type) {
    more = level == held_.size();
    if (more) return false;
    same = held_[level].first == parser && held_[level].second == type;
    ++level;
    return same;
  });
  // With both parsers found, the levels after them cannot change the answer; with one
  // missing, every level is kept and a level more may hold it.
  return same && level == held_.size() && (!more || (found_.agent != nullptr && found_.common != nullptr));
}

CoreParsers::Found CoreParsers::find(const SimulatorRegistry& registry) {
  if (known_ && holds_the_same(registry)) return found_;
  found_ = Found{registry.find_parser<AgentAnyProtocolFieldParser>(), registry.find_parser<CommonFieldParser>()};
  held_.clear();
  const bool both = found_.agent != nullptr && found_.common != nullptr;
  int seen = 0;
  each_level(registry, [&](const FieldParser* parser, const std::type_info* type) {
    held_.emplace_back(parser, type);
    if (parser != nullptr && (parser == found_.agent || parser == found_.common)) ++seen;
    return !both || seen < 2;
  });
  known_ = true;
  return found_;
}

}  // namespace kvq::fields
