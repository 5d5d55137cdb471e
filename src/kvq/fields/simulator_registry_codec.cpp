/*
 * Reads and writes the whole field registry as a document. Reading first fills a plain record that
 * owns the parsers, names and scopes, then hands it to SimulatorRegistry::restore, which merges
 * repeats and rebuilds the look-up indexes. Writing works directly from the registry's read-only
 * accessors, so the member names and their order appear both in the record description and in the
 * writer and must be kept in step.
 */
#include "kvq/fields/simulator_registry_codec.hpp"

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::serial {

using fields::FieldParser;
using fields::ProtocolRegistryEntry;
using fields::SimulatorRegistry;

namespace {

// Agent names are identifiers, kept as their text.
struct AgentNames {
  static std::expected<std::vector<core::ArcStr>, Error> read(Reader& r) {
    std::vector<core::ArcStr> out;
    // Names are appended as they come, repeats included, since restore drops those later. The
    // first one that cannot be read ends the whole read.
    KVQ_TRY(read_seq(r, "a sequence", [&](Reader& er) -> Step {
      out.push_back(KVQ_TRY(Codec<core::Identifier>::read(er)).text());
      return {};
    }));
    return out;
  }
  static Value write(const std::vector<core::ArcStr>& x, const WriteContext& w) {
    std::vector<Value> items;
    items.reserve(x.size());
    for (const core::ArcStr& name : x) items.push_back(Codec<core::ArcStr>::write(name, w));
    return Value::array(std::move(items));
  }
};

// Scope key text -> entry, in document order.
struct Scopes {
  // Only declared here: the bodies use the record codec of ProtocolRegistryEntry, whose
  // Description has to be specialized before that use.
  static std::expected<std::vector<SimulatorRegistry::Scope>, Error> read(Reader& r);
  static Value write(std::span<const SimulatorRegistry::Scope> x, const WriteContext& w);
};

// The registry's members while it is read.
struct RegistryDocument {
  // Owned here only until the codec moves it into restore.
  std::unique_ptr<FieldParser> base_parser;
  std::vector<core::ArcStr> agents;
  std::vector<SimulatorRegistry::Scope> parsers;
};

}  // namespace

template <>
struct Description<ProtocolRegistryEntry> {
  // In positional form an entry is [agent, protocol]. Both members have the same type, so
  // exchanging them would compile and silently swap the two levels.
  static constexpr auto value =
      record<ProtocolRegistryEntry>("ProtocolRegistryEntry", field("agent", &ProtocolRegistryEntry::agent),
                                    field("protocol", &ProtocolRegistryEntry::protocol));
};

template <>
struct Description<RegistryDocument> {
  static constexpr auto value =
      record<RegistryDocument>("SimulatorRegistry", field("base_parser", &RegistryDocument::base_parser),
                               field("agents", &RegistryDocument::agents).with<AgentNames>(),
                               field("parsers", &RegistryDocument::parsers).with<Scopes>());
};

namespace {

std::expected<std::vector<SimulatorRegistry::Scope>, Error> Scopes::read(Reader& r) {
  std::vector<SimulatorRegistry::Scope> out;
  // Carries each key from the key callback to the value callback; it is moved out with its entry
  // and filled again by the next key.
  std::optional<core::IdentifierOrAddr> key;
  KVQ_TRY(read_map_entries(
      r, [&](Reader& kr) { return read_into(kr, key); },
      [&](Reader& vr) -> Step {
        auto entry = KVQ_TRY(RecordCodec<ProtocolRegistryEntry>::read(vr));
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the key is read before its value
        out.push_back(SimulatorRegistry::Scope{*std::move(key), std::move(entry)});
        return {};
      }));
  return out;
}

// The registry holds each key once, so every scope gets its own map entry, in registration order.
Value Scopes::write(std::span<const SimulatorRegistry::Scope> x, const WriteContext& w) {
  Value out = Value::map();
  out.reserve(x.size());
  for (const auto& scope : x)
    out.insert(Codec<core::IdentifierOrAddr>::write(scope.key, w),
               RecordCodec<ProtocolRegistryEntry>::write(scope.entry, w));
  return out;
}

}  // namespace

std::expected<SimulatorRegistry, Error> Codec<SimulatorRegistry>::read(Reader& r) {
  auto doc = KVQ_TRY(RecordCodec<RegistryDocument>::read(r));
  return SimulatorRegistry::restore(std::move(doc.base_parser), std::move(doc.agents), std::move(doc.parsers));
}

// The record is not used for writing because it would have to own the base parser, which the
// registry lends only by reference.
Value Codec<SimulatorRegistry>::write(const SimulatorRegistry& x, const WriteContext& w) {
  const auto& base = x.base_parser();
  // These positions are the positional layout itself: base parser, agents, scopes. The map form
  // below attaches the names to the same three values.
  Value members[] = {tagged(base.type_tag(), base.write_body(w)),
                     AgentNames::write({x.agents().begin(), x.agents().end()}, w), Scopes::write(x.scopes(), w)};
  if (w.form == RecordForm::FieldArray)
    return Value::array({std::move(members[0]), std::move(members[1]), std::move(members[2])});
  Value out = Value::map();
  out.reserve(3);
  out.insert("base_parser", std::move(members[0]));
  out.insert("agents", std::move(members[1]));
  out.insert("parsers", std::move(members[2]));
  return out;
}

}  // namespace kvq::serial
