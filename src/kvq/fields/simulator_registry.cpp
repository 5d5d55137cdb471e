/*
 * Keeps the agents and scopes of a simulation and uses them to parse composed names into fields
 * and to render fields back. Agents and scopes each live in a vector, which gives registration
 * order, beside a hash index from name to position; both must grow together, which is why
 * additions go through the two insert methods. Parsing and rendering find the scope the same way,
 * then leave the last component to that scope's parser for the level in question.
 */
#include "kvq/fields/simulator_registry.hpp"

#include <type_traits>

#include <fmt/format.h>

namespace kvq::fields {

namespace {
std::string text(const RegistrationError::ProtocolAlreadyExists& e) {
  return fmt::format("Protocol already exists {}", e.key);
}
std::string text(const RegistrationError::AgentAlreadyExists& e) {
  return fmt::format("Agent already exists {}", e.name);
}
std::string text(const RegistrationError::InvalidProtocolName& e) { return e.error.to_string(); }
std::string text(const RegistrationError::InvalidAgentName& e) { return e.report.to_string(); }
}  // namespace

// The visit chooses a text overload by the alternative's type, so a new kind of error does not
// compile until it has an overload.
std::string RegistrationError::to_string() const {
  return std::visit([](const auto& e) { return text(e); }, error);
}

SimulatorRegistry::SimulatorRegistry(std::unique_ptr<FieldParser> base_parser) : base_parser_(std::move(base_parser)) {}

// Repeated entries are merged here, not refused as in add_protocol. Keys a, b, a give two scopes:
// a at position 0 with the third entry's parsers, and b at position 1.
SimulatorRegistry SimulatorRegistry::restore(std::unique_ptr<FieldParser> base_parser, std::vector<core::ArcStr> agents,
                                             std::vector<Scope> scopes) {
  SimulatorRegistry out(std::move(base_parser));
  // The result is ignored on purpose: a repeated name returns false and the first one keeps its
  // place.
  for (core::ArcStr& agent : agents) out.insert_agent(std::move(agent));
  for (Scope& scope : scopes) {
    if (auto it = out.scope_index_.find(scope.key); it != out.scope_index_.end())
      out.scopes_[it->second].entry = std::move(scope.entry);
    else
      out.insert_scope(std::move(scope));
  }
  return out;
}

void SimulatorRegistry::insert_scope(Scope scope) {
  // The index entry comes first: size() is still the position the scope is about to take, and the
  // key must be copied before the scope is moved away.
  scope_index_.emplace(scope.key, scopes_.size());
  scopes_.push_back(std::move(scope));
}

bool SimulatorRegistry::insert_agent(core::ArcStr name) {
  if (has_agent(name.as_str())) return false;
  // The name is stored before it is indexed because the index holds only a view, which has to
  // refer to the stored element and not to the moved-from parameter.
  agents_.push_back(std::move(name));
  agent_index_.emplace(agents_.back().as_str(), agents_.size() - 1);
  return true;
}

std::expected<void, RegistrationError> SimulatorRegistry::add_protocol(std::string_view name,
                                                                       std::unique_ptr<FieldParser> protocol,
                                                                       std::unique_ptr<FieldParser> agent) {
  auto key = core::IdentifierOrAddr::from_str(name);
  if (!key) return std::unexpected(RegistrationError{RegistrationError::InvalidProtocolName{std::move(key.error())}});
  // The duplicate check runs before anything is inserted, so a refusal leaves the vector and the
  // index as they were.
  if (find_scope(*key))
    return std::unexpected(RegistrationError{RegistrationError::ProtocolAlreadyExists{std::move(*key)}});
  // The entry lists the agent parser first, the reverse of this method's parameters. Both have the
  // same type, so the compiler would not notice a swap.
  insert_scope(Scope{std::move(*key), ProtocolRegistryEntry{std::move(agent), std::move(protocol)}});
  return {};
}

std::expected<void, RegistrationError> SimulatorRegistry::add_agent(std::string_view name) {
  auto agent = core::Identifier::create(name);
  if (!agent) return std::unexpected(RegistrationError{RegistrationError::InvalidAgentName{std::move(agent.error())}});
  if (!insert_agent(agent->text()))
    return std::unexpected(RegistrationError{RegistrationError::AgentAlreadyExists{agent->text()}});
  return {};
}

bool SimulatorRegistry::has_agent(std::string_view name) const { return agent_index_.contains(name); }

// The pointer goes into the scopes vector, so registering another scope may invalidate it. The
// same holds for the references in a ScopeRef.
const SimulatorRegistry::Scope* SimulatorRegistry::find_scope(const core::IdentifierOrAddr& key) const {
  auto it = scope_index_.find(key);
  return it == scope_index_.end() ? nullptr : &scopes_[it->second];
}

std::expected<SimulatorRegistry::ScopeRef, RegistryError> SimulatorRegistry::protocol_entry(
    std::string_view scope) const {
  const Scope* found = nullptr;
  // A text that does not parse as a key leaves the pointer null and ends in the same error as an
  // unregistered scope.
  if (auto key = core::IdentifierOrAddr::from_str(scope)) found = find_scope(*key);
  if (!found) return std::unexpected(RegistryError{RegistryError::UnknownProtocol{std::string(scope)}});
  return ScopeRef{found->key, found->entry};
}

// With three components such as alice.all.x, alice is looked up among the agents, all among the
// scopes, and x goes to that scope's agent parser. The parser also receives the whole composed
// name.
std::expected<SimulationField, RegistryError> SimulatorRegistry::parse(const core::ComposedIdentifier& name) const {
  const auto parse_with = [&](const FieldParser& parser,
                              std::string_view field_name) -> std::expected<DynField, RegistryError> {
    auto field = parser.parse(field_name, name);
    if (!field) return std::unexpected(RegistryError{RegistryError::ParseError{std::move(field.error())}});
    return std::move(*field);
  };
  const auto& c = name.components;
  switch (c.size()) {
    case 1: {
      auto field = parse_with(*base_parser_, c[0]);
      if (!field) return std::unexpected(std::move(field.error()));
      return BaseField{std::move(*field)};
    }
    case 2: {
      auto scope = protocol_entry(c[0]);
      if (!scope) return std::unexpected(std::move(scope.error()));
      auto field = parse_with(*scope->entry.protocol, c[1]);
      if (!field) return std::unexpected(std::move(field.error()));
      // The field takes the registered key, not the text in the name, so an address typed in
      // another letter case still yields the registered spelling.
      return ProtocolField{std::move(*field), scope->key};
    }
    case 3: {
      auto agent = agent_index_.find(c[0]);
      if (agent == agent_index_.end())
        return std::unexpected(RegistryError{RegistryError::UnknownAgent{std::string(c[0])}});
      auto scope = protocol_entry(c[1]);
      if (!scope) return std::unexpected(std::move(scope.error()));
      auto field = parse_with(*scope->entry.agent, c[2]);
      if (!field) return std::unexpected(std::move(field.error()));
      return AgentProtocolField{std::move(*field), scope->key, agents_[agent->second]};
    }
    // Reached with no components or with more than three.
    default: return std::unexpected(RegistryError{RegistryError::InvalidIdentifier{name.to_string()}});
  }
}

std::expected<std::string, RenderError> SimulatorRegistry::field_name(const SimulationField& field) const {
  std::string out;
  // The member pointer selects which of the scope's two parsers renders, so both levels share the
  // look-up and the prefix.
  const auto render_in =
      [&](const core::IdentifierOrAddr& key,
          std::unique_ptr<FieldParser> ProtocolRegistryEntry::* level) -> std::expected<void, RenderError> {
    const Scope* scope = find_scope(key);
    if (!scope) return std::unexpected(RenderError{fmt::format("Unknown protocol {}", key)});
    // The key as registered: an address keeps the letter case it was added with.
    out += scope->key.as_str();
    out += '.';
    return ((scope->entry).*level)->render(out, field.field());
  };
  std::expected<void, RenderError> done = std::visit(
      [&](const auto& f) -> std::expected<void, RenderError> {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, BaseField>) {
          return base_parser_->render(out, f.field);
        } else if constexpr (std::is_same_v<F, ProtocolField>) {
          return render_in(f.protocol, &ProtocolRegistryEntry::protocol);
        } else {
          // The agent is checked first when the name is parsed back.
          if (!has_agent(f.agent.as_str()))
            return std::unexpected(RenderError{fmt::format("Unknown agent {}", f.agent.as_str())});
          out += f.agent.as_str();
          out += '.';
          return render_in(f.protocol, &ProtocolRegistryEntry::agent);
        }
      },
      field.value());
  // The text may already hold an agent or scope prefix when a later step fails; it is dropped and
  // only the error is returned.
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// Compares dynamic types exactly, so a parser derived from the requested type does not match; the
// static_cast in the callers relies on this. The null test must come first, because typeid of a
// dereferenced null pointer throws, and in a noexcept function that ends the program.
FieldParser* SimulatorRegistry::find_parser(const std::type_info& type) const noexcept {
  for (const Scope& scope : scopes_)
    for (FieldParser* parser : {scope.entry.agent.get(), scope.entry.protocol.get()})
      if (parser && typeid(*parser) == type) return parser;
  return nullptr;
}

}  // namespace kvq::fields
