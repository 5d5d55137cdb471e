#pragma once
// The field registry: turns composed names into simulation fields and renders
// fields back into their one canonical text. It holds the parser of one-component
// names, the agent names, and for every scope (a protocol's name or address, or a
// reserved scope) a parser of scope.field names and one of agent.scope.field
// names. It only grows while a simulation is assembled and is only read after.
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/composed_identifier.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/core/validation.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/registry_error.hpp"
#include "kvq/fields/simulation_field.hpp"

namespace kvq::fields {

struct ProtocolRegistryEntry {
  std::unique_ptr<FieldParser> agent;     // agent.scope.field
  std::unique_ptr<FieldParser> protocol;  // scope.field
};

// A refused registration; the registry is unchanged.
struct RegistrationError {
  struct ProtocolAlreadyExists {
    core::IdentifierOrAddr key;
  };  // "Protocol already exists {}"
  struct AgentAlreadyExists {
    core::ArcStr name;
  };  // "Agent already exists {}"
  struct InvalidProtocolName {
    core::IdentifierOrAddrParseError error;
  };  // the name's own parse error
  struct InvalidAgentName {
    core::ValidationReport report;
  };  // the identifier's own report
  std::variant<ProtocolAlreadyExists, AgentAlreadyExists, InvalidProtocolName, InvalidAgentName> error;
  std::string to_string() const;
};

class SimulatorRegistry {
 public:
  // One scope and its key as registered (an address keeps its letter case).
  struct Scope {
    core::IdentifierOrAddr key;
    ProtocolRegistryEntry entry;
  };
  struct ScopeRef {
    const core::IdentifierOrAddr& key;
    const ProtocolRegistryEntry& entry;
  };

  // No agents and no scopes.
  explicit SimulatorRegistry(std::unique_ptr<FieldParser> base_parser);
  SimulatorRegistry(SimulatorRegistry&&) noexcept = default;
  SimulatorRegistry& operator=(SimulatorRegistry&&) noexcept = default;

  // Takes both parsers; on failure they are dropped. Reserved names are the
  // caller's to refuse.
  std::expected<void, RegistrationError> add_protocol(std::string_view name, std::unique_ptr<FieldParser> protocol,
                                                      std::unique_ptr<FieldParser> agent);
  std::expected<void, RegistrationError> add_agent(std::string_view name);

  // The scope named by a text (an address in any letter case); "Unknown protocol {}"
  // with the text as written, also when it is neither an identifier nor an address.
  std::expected<ScopeRef, RegistryError> protocol_entry(std::string_view scope) const;

  // By component count: the base parser, scope.field, or agent.scope.field (the
  // agent is checked before the scope).
  std::expected<SimulationField, RegistryError> parse(const core::ComposedIdentifier& name) const;

  // The canonical text, which parses back to an equal field. Fails only for a
  // field that did not come from this registry: its agent or its scope is not
  // registered, or its parser cannot render it (a token position past the whitelist).
  std::expected<std::string, RenderError> field_name(const SimulationField& field) const;

  const FieldParser& base_parser() const noexcept { return *base_parser_; }
  // In the order of registration.
  std::span<const core::ArcStr> agents() const noexcept { return agents_; }
  bool has_agent(std::string_view name) const;
  std::span<const Scope> scopes() const noexcept { return scopes_; }

  // The first parser of exactly type P held at either level of any scope (agent
  // level first, scopes in registration order); null when there is none.
  template <class P>
  P* find_parser() noexcept {
    return static_cast<P*>(find_parser(typeid(P)));
  }
  template <class P>
  const P* find_parser() const noexcept {
    return static_cast<const P*>(find_parser(typeid(P)));
  }

  // A registry read back from its document: agents collapse, a repeated scope key
  // keeps its last entry (at the place of its first).
  static SimulatorRegistry restore(std::unique_ptr<FieldParser> base_parser, std::vector<core::ArcStr> agents,
                                   std::vector<Scope> scopes);

 private:
  FieldParser* find_parser(const std::type_info& type) const noexcept;
  const Scope* find_scope(const core::IdentifierOrAddr& key) const;
  void insert_scope(Scope scope);
  bool insert_agent(core::ArcStr name);

  std::unique_ptr<FieldParser> base_parser_;
  std::vector<core::ArcStr> agents_;
  std::unordered_map<std::string_view, std::size_t> agent_index_;  // views into agents_
  std::vector<Scope> scopes_;
  std::unordered_map<core::IdentifierOrAddr, std::size_t> scope_index_;
};

}  // namespace kvq::fields
