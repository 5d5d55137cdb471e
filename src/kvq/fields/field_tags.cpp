/*
 * Connects type tags to the functions that read their bodies, and defines how fields and field
 * parsers are written to and read from serialised form. Reading goes through one of the two
 * registries, which picks the read_body function by tag; writing asks the object itself for its
 * tag and body. The tag an object returns from type_tag must therefore equal the one registered
 * here, or what is written cannot be read back.
 */
#include "kvq/fields/field_tags.hpp"

#include "kvq/base/panic.hpp"
#include "kvq/base/try.hpp"
#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/agent_variable.hpp"
#include "kvq/fields/common_field.hpp"
#include "kvq/fields/config_field.hpp"
#include "kvq/fields/config_field_parser.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::fields {

namespace {
template <class Registry, class BodyReader>
void add_builtin(Registry& registry, std::string_view tag, BodyReader reader) {
  // A refused built-in tag stops the run on the first use of the registry, instead of leaving a
  // type that cannot be read.
  if (auto r = registry.add(tag, reader); !r) kvq::panic(r.error().text());
}
}  // namespace

serial::TagRegistry<DynField>& field_registry() {
  // A function-local static is built once, on the first call, even when threads race for it.
  // Callers get a reference to this one object, so tags added later are seen by all of them.
  static serial::TagRegistry<DynField> registry = [] {
    serial::TagRegistry<DynField> r("Field");
    add_builtin(r, "AgentAnyProtocolField", &AgentAnyProtocolField::read_body);
    add_builtin(r, "AgentVariable", &AgentVariable::read_body);
    add_builtin(r, "CommonField", &CommonField::read_body);
    add_builtin(r, "ConfigField", &ConfigField::read_body);
    add_builtin(r, "GlobalField", &GlobalField::read_body);
    return r;
  }();
  return registry;
}

serial::TagRegistry<std::unique_ptr<FieldParser>>& field_parser_registry() {
  static serial::TagRegistry<std::unique_ptr<FieldParser>> registry = [] {
    serial::TagRegistry<std::unique_ptr<FieldParser>> r("FieldParser");
    add_builtin(r, "AgentAnyProtocolFieldParser", &AgentAnyProtocolFieldParser::read_body);
    add_builtin(r, "AgentVariableParser", &AgentVariableParser::read_body);
    add_builtin(r, "CommonFieldParser", &CommonFieldParser::read_body);
    add_builtin(r, "ConfigFieldParser", &ConfigFieldParser::read_body);
    // This parser has no counterpart among the field tags, since it makes no field.
    add_builtin(r, "EmptyFieldParser", &EmptyFieldParser::read_body);
    add_builtin(r, "GlobalFieldParser", &GlobalFieldParser::read_body);
    return r;
  }();
  return registry;
}

std::expected<std::unique_ptr<FieldParser>, serial::Error> deserialize_field_parser(std::string_view json) {
  return serial::from_json<std::unique_ptr<FieldParser>>(json);
}

}  // namespace kvq::fields

namespace kvq::serial {

namespace {
// The tagged form alone, as the member of the positional wrapper.
struct TaggedField {
  // Goes straight to the registry: reading through the DynField codec would unwrap a further
  // sequence at each level, such as [[{tag: body}]].
  static std::expected<fields::DynField, Error> read(Reader& r) { return fields::field_registry().read(r); }
};
// The one-field wrapper's positional form: [{tag: body}].
struct PositionalField {
  fields::DynField field;
};
}  // namespace

// This specialisation has to stand before the codec below makes use of
// RecordCodec<PositionalField>.
template <>
struct Description<PositionalField> {
  static constexpr auto value =
      record<PositionalField>("DynField", field("0", &PositionalField::field).with<TaggedField>())
          .with_flags(TupleStruct);
};

std::expected<fields::DynField, Error> Codec<fields::DynField>::read(Reader& r) {
  // Peeking leaves the value in the reader, so either branch still reads it from its start.
  // Anything but a sequence goes to the registry.
  auto kind = KVQ_TRY(r.peek());
  if (kind != Next::Seq) return fields::field_registry().read(r);
  auto wrapped = KVQ_TRY(RecordCodec<PositionalField>::read(r));
  return std::move(wrapped.field);
}

Value Codec<fields::DynField>::write(const fields::DynField& x, const WriteContext& w) {
  // Writing uses the tagged form alone, so a field read from [{tag: body}] is written back without
  // the sequence.
  return tagged(x->type_tag(), x->write_body(w));
}

std::expected<std::unique_ptr<fields::FieldParser>, Error> Codec<std::unique_ptr<fields::FieldParser>>::read(
    Reader& r) {
  return fields::field_parser_registry().read(r);
}

Value Codec<std::unique_ptr<fields::FieldParser>>::write(const std::unique_ptr<fields::FieldParser>& x,
                                                         const WriteContext& w) {
  // The pointer is dereferenced unchecked, so it must not be null.
  return tagged(x->type_tag(), x->write_body(w));
}

}  // namespace kvq::serial
