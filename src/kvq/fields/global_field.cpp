/*
 * Implements the two global fields and two stateless parsers, one that knows these fields and one
 * that knows none. A field is only its Kind, whose number serves as the index into both name
 * tables and as the hashed value. Parsing turns a name into that number and rendering turns it
 * back. The serialised form uses the variant names instead, so the two spellings must not be
 * mixed.
 */
#include "kvq/fields/global_field.hpp"

#include <array>

#include "kvq/base/try.hpp"
#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/field_options.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/enums.hpp"

namespace kvq::fields {

namespace {
// Both tables are indexed by Kind, so their order must follow the enum: LastUpdate is 1 and finds
// "LastUpdate" here and "last_update" below. A new kind needs an entry in each.
constexpr std::array<std::string_view, 2> kGlobalFieldVariants{"CurrentTime", "LastUpdate"};
constexpr std::array<std::string_view, 2> kGlobalFieldNames{"current_time", "last_update"};
}  // namespace

std::string_view GlobalField::field_name() const noexcept { return kGlobalFieldNames[static_cast<std::size_t>(kind_)]; }

std::string GlobalField::debug_text() const {
  return std::string(kGlobalFieldVariants[static_cast<std::size_t>(kind_)]);
}

serial::Value GlobalField::write_body(const serial::WriteContext&) const {
  return serial::unit_variant(kGlobalFieldVariants[static_cast<std::size_t>(kind_)]);
}

// Equality compares the same kind_, so equal fields hash alike. Reordering the enum would change
// the hashes.
void GlobalField::hash(core::SipHasher13& hasher) const { hasher.write_u64(static_cast<std::uint64_t>(kind_)); }

std::expected<DynField, serial::Error> GlobalField::read_body(serial::Reader& body) {
  // The result of the read is cast to Kind, which again relies on the table and the enum having
  // the same order.
  return DynField::make<GlobalField>(
      static_cast<Kind>(KVQ_TRY(serial::read_unit_enum(body, "GlobalField", kGlobalFieldVariants))));
}

// A structure without fields: an empty map, or an empty sequence where
// structures are written positionally.
serial::Value GlobalFieldParser::write_body(const serial::WriteContext& w) const {
  return w.form == serial::RecordForm::FieldArray ? serial::Value::array() : serial::Value::map();
}

std::expected<DynField, FieldParseError> GlobalFieldParser::parse(std::string_view field_name,
                                                                  const core::ComposedIdentifier& name) const {
  // Searches by position: "last_update" stops at 1, while an unknown name runs on to 2, the
  // table's size, which must never be cast to a Kind.
  std::size_t kind = 0;
  while (kind < kGlobalFieldNames.size() && kGlobalFieldNames[kind] != field_name) ++kind;
  if (kind == kGlobalFieldNames.size()) return std::unexpected(UnknownField{core::ArcStr(field_name)});
  // Checked after the name, so an unknown field with options is reported as unknown and not for
  // its options.
  KVQ_TRY(expect_no_options(name));
  return DynField::make<GlobalField>(static_cast<GlobalField::Kind>(kind));
}

std::expected<void, RenderError> GlobalFieldParser::render(std::string& out, const DynField& field) const {
  const auto* global = field->as<GlobalField>();
  // Returning before anything is appended leaves `out` as it was when the field belongs to another
  // family.
  if (!global) return std::unexpected(RenderError{std::string(kParserSwitched)});
  const std::string_view components[] = {global->field_name()};
  render_field_name(out, components, {});
  return {};
}

// A structure without fields: any map (keys ignored) or any sequence.
std::expected<std::unique_ptr<FieldParser>, serial::Error> GlobalFieldParser::read_body(serial::Reader& body) {
  auto kind = KVQ_TRY(body.peek());
  // The kind is checked first because skip alone does not tell a map or sequence from other
  // values.
  if (kind != serial::Next::Map && kind != serial::Next::Seq)
    return std::unexpected(body.wrong_type("struct GlobalFieldParser"));
  // The contents do not matter, but they must be consumed so that the reader stands after this
  // value.
  KVQ_TRY(body.skip());
  return std::make_unique<GlobalFieldParser>();
}

// Writes null, unlike GlobalFieldParser, whose form is an empty map or sequence; read_body
// accordingly reads a unit.
serial::Value EmptyFieldParser::write_body(const serial::WriteContext&) const { return serial::Value::null(); }

std::expected<DynField, FieldParseError> EmptyFieldParser::parse(std::string_view field_name,
                                                                 const core::ComposedIdentifier&) const {
  // The options are not looked at, so a name with faulty options also gets the unknown field
  // error.
  return std::unexpected(UnknownField{core::ArcStr(field_name)});
}

std::expected<void, RenderError> EmptyFieldParser::render(std::string&, const DynField&) const {
  return std::unexpected(RenderError{std::string(kParserSwitched)});
}

std::expected<std::unique_ptr<FieldParser>, serial::Error> EmptyFieldParser::read_body(serial::Reader& body) {
  KVQ_TRY(serial::read_unit(body, "unit struct EmptyFieldParser"));
  return std::make_unique<EmptyFieldParser>();
}

}  // namespace kvq::fields
