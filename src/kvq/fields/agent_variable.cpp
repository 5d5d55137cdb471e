/*
 * Handles variables that agents declare, addressed as <agent>.variables.<name>. The parser holds
 * the declarations, an ordered list of agents each with its distinct names, and accepts a name
 * only if that very agent declared it. The field it makes keeps the variable's name alone, so the
 * agent can't be recovered from the field, its hash or its rendered text. Declarations go to and
 * from documents through a codec of their own, which merges repeats while reading.
 */
#include "kvq/fields/agent_variable.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/field_options.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::fields {
namespace {

// The declarations' document form: {agent: [names]}, repeated names collapsing.
struct DeclarationsCodec {
  // Declared ahead of its bodies because the record description below has to name this codec.
  static std::expected<AgentVariableParser::Declarations, serial::Error> read(serial::Reader& r);
  static serial::Value write(const AgentVariableParser::Declarations& x, const serial::WriteContext& w);
};

struct VariableParserBody {
  AgentVariableParser::Declarations variables;
};

// Keeps the first occurrence and its place: x, y, x becomes x, y. The scan is linear, so the cost
// grows with the square of the number of names.
void add_unique(std::vector<core::ArcStr>& names, core::ArcStr name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

}  // namespace
}  // namespace kvq::fields

namespace kvq::serial {
template <>
struct Description<fields::VariableParserBody> {
  static constexpr auto value = record<fields::VariableParserBody>(
      "AgentVariableParser",
      field("variables", &fields::VariableParserBody::variables).with<fields::DeclarationsCodec>());
};
}  // namespace kvq::serial

namespace kvq::fields {

namespace {

constexpr std::string_view kScope = "variables";
constexpr std::string_view kParserChanged = "Parser has been changed during runtime";

std::expected<AgentVariableParser::Declarations, serial::Error> DeclarationsCodec::read(serial::Reader& r) {
  AgentVariableParser::Declarations out;
  // Carries the key from the first callback to the second; it is optional because it has no value
  // until an entry's key is read.
  std::optional<core::Identifier> agent;
  KVQ_TRY(serial::read_map_entries(
      r, [&](serial::Reader& kr) { return serial::read_into(kr, agent); },
      [&](serial::Reader& vr) -> serial::Step {
        std::vector<core::ArcStr> names;
        KVQ_TRY(serial::read_seq(vr, "a sequence", [&](serial::Reader& er) -> serial::Step {
          add_unique(names, KVQ_TRY(serial::Codec<core::Identifier>::read(er)).text());
          return {};
        }));
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the key is read before its value
        const core::ArcStr& key = agent->text();
        // A repeated agent: the later entry replaces the earlier, in its place.
        auto same = std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.first == key; });
        // Reading a: [x], b: [y], a: [z] gives a: [z], b: [y]: the names are replaced, not merged,
        // and the agent keeps its first position.
        if (same != out.end())
          same->second = std::move(names);
        else
          out.emplace_back(key, std::move(names));
        return {};
      }));
  return out;
}

serial::Value DeclarationsCodec::write(const AgentVariableParser::Declarations& x, const serial::WriteContext&) {
  serial::Value out = serial::Value::map();
  out.reserve(x.size());
  for (const auto& [agent, names] : x) {
    std::vector<serial::Value> items;
    items.reserve(names.size());
    for (const core::ArcStr& name : names) items.push_back(serial::Value::text(name.as_str()));
    out.insert(agent.as_str(), serial::Value::array(std::move(items)));
  }
  return out;
}

AgentVariableError unsupported_name() {
  return {"Agent variable parser only supports three-part identifiers: <agent>.variables.<name>"};
}

}  // namespace

std::string AgentVariable::debug_text() const {
  return fmt::format("AgentVariable(Identifier(ArcStr({})))", core::debug_quote(name_.as_str()));
}

serial::Value AgentVariable::write_body(const serial::WriteContext& w) const {
  return serial::Codec<core::Identifier>::write(name_, w);
}

// The closing 0xff byte marks where the name ends. It can't occur in UTF-8 text, so "ab" followed
// by "c" feeds the hasher other bytes than "a" followed by "bc".
void AgentVariable::hash(core::SipHasher13& hasher) const {
  hasher.write(name_.as_str());
  hasher.write_u8(0xff);
}

std::expected<DynField, serial::Error> AgentVariable::read_body(serial::Reader& body) {
  // Two forms are accepted: the bare identifier, which is what write_body gives, and a sequence of
  // exactly one element. Peeking tells them apart before either reader starts.
  if (KVQ_TRY(body.peek()) != serial::Next::Seq)
    return DynField::make<AgentVariable>(KVQ_TRY(serial::Codec<core::Identifier>::read(body)));
  std::optional<core::Identifier> name;
  KVQ_TRY(serial::read_fixed(body, "tuple struct AgentVariable", "tuple struct AgentVariable with 1 element", 1,
                             [&](serial::Reader& er, std::size_t) { return serial::read_into(er, name); }));
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read_fixed read the one element
  return DynField::make<AgentVariable>(*std::move(name));
}

// The names are shown in braces, like a set, in the order they are stored; an agent without names
// gives an empty pair.
std::string AgentVariableParser::debug_text() const {
  std::string out = "AgentVariableParser { variables: {";
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    out += i ? ", " : "";
    out += core::debug_quote(variables_[i].first.as_str()) + ": {";
    for (std::size_t j = 0; j < variables_[i].second.size(); ++j)
      out += (j ? ", " : "") + core::debug_quote(variables_[i].second[j].as_str());
    out += "}";
  }
  return out + "} }";
}

serial::Value AgentVariableParser::write_body(const serial::WriteContext& w) const {
  return serial::RecordCodec<VariableParserBody>::write(VariableParserBody{variables_}, w);
}

// The field name argument is ignored, since everything needed is in the composed name. For
// bot.variables.x the components are bot, variables and x: the first picks the declarations, the
// second must be the fixed scope and the third is looked up among that agent's names.
std::expected<DynField, FieldParseError> AgentVariableParser::parse(std::string_view,
                                                                    const core::ComposedIdentifier& name) const {
  KVQ_TRY(expect_no_options(name));
  const auto& c = name.components;
  // The count is checked first, so that the components indexed here and below exist.
  if (c.size() != 3 || c[1] != kScope) return std::unexpected(unsupported_name());
  const auto declared = std::find_if(variables_.begin(), variables_.end(),
                                     [&](const auto& entry) { return entry.first.as_str() == c[0]; });
  // The test for an unknown agent must come first, as the second test dereferences the entry
  // found. An unknown agent and an undeclared variable give the same error text.
  if (declared == variables_.end() ||
      std::ranges::find(declared->second, c[2], &core::ArcStr::as_str) == declared->second.end())
    return std::unexpected(AgentVariableError{fmt::format("Agent {} doesn't possess variable {}", c[0], c[2])});
  return DynField::make<AgentVariable>(KVQ_TRY(core::Identifier::create(c[2])));
}

// Appends the variable's name alone: a field parsed from bot.variables.x adds just x. It does not
// check that the name is still declared, only that the field is an agent variable. A field of
// another type is refused before `out` is touched.
std::expected<void, RenderError> AgentVariableParser::render(std::string& out, const DynField& field) const {
  const auto* variable = field->as<AgentVariable>();
  if (!variable) return std::unexpected(RenderError{std::string(kParserChanged)});
  out += variable->name().as_str();
  return {};
}

// The declarations come out of the codec with repeats already merged, and are moved into the new
// parser.
std::expected<std::unique_ptr<FieldParser>, serial::Error> AgentVariableParser::read_body(serial::Reader& body) {
  auto parsed = KVQ_TRY(serial::RecordCodec<VariableParserBody>::read(body));
  return std::make_unique<AgentVariableParser>(std::move(parsed.variables));
}

}  // namespace kvq::fields
