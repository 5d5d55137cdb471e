#include "kvq/fields/field_tags.hpp"

#include "kvq/base/panic.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::fields {

namespace {
template <class Registry, class Reader>
void add_builtin(Registry& registry, std::string_view tag, Reader reader) {
  if (auto r = registry.add(tag, reader); !r) kvq::panic(r.error().text());
}
}  // namespace

serial::TagRegistry<DynField>& field_registry() {
  static serial::TagRegistry<DynField> registry = [] {
    serial::TagRegistry<DynField> r("Field");
    add_builtin(r, "GlobalField", &GlobalField::read_body);
    return r;
  }();
  return registry;
}

serial::TagRegistry<std::unique_ptr<FieldParser>>& field_parser_registry() {
  static serial::TagRegistry<std::unique_ptr<FieldParser>> registry = [] {
    serial::TagRegistry<std::unique_ptr<FieldParser>> r("FieldParser");
    add_builtin(r, "EmptyFieldParser", &EmptyFieldParser::read_body);
    add_builtin(r, "GlobalFieldParser", &GlobalFieldParser::read_body);
    return r;
  }();
  return registry;
}

}  // namespace kvq::fields

namespace kvq::serial {

namespace {
constexpr std::string_view kDynFieldName = "DynField";
constexpr std::string_view kDynFieldFields[] = {"0"};
constexpr Presence kDynFieldPresence[] = {Presence::Required};
constexpr bool kDynFieldFlattened[] = {false};
}  // namespace

std::expected<fields::DynField, Error> Codec<fields::DynField>::read(const Value& v, ReadContext& cx) {
  if (!v.is_array()) return fields::field_registry().read(v, cx);
  // The one-field wrapper's positional form.
  const RecordShape shape{kDynFieldName, kDynFieldFields, kDynFieldPresence, kDynFieldFlattened, 1, TupleStruct};
  std::optional<fields::DynField> out;
  auto r = read_record(v, cx, shape, &out, [](void* self, std::size_t, const Value& item, ReadContext& c) {
    auto field = fields::field_registry().read(item, c);
    if (!field) return std::expected<void, Error>(std::unexpected(std::move(field.error())));
    static_cast<std::optional<fields::DynField>*>(self)->emplace(std::move(*field));
    return std::expected<void, Error>();
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(*out);
}

Value Codec<fields::DynField>::write(const fields::DynField& x, const WriteContext& w) {
  return tagged(x->type_tag(), x->write_body(w));
}

std::expected<std::unique_ptr<fields::FieldParser>, Error> Codec<std::unique_ptr<fields::FieldParser>>::read(
    const Value& v, ReadContext& cx) {
  return fields::field_parser_registry().read(v, cx);
}

Value Codec<std::unique_ptr<fields::FieldParser>>::write(const std::unique_ptr<fields::FieldParser>& x,
                                                         const WriteContext& w) {
  return tagged(x->type_tag(), x->write_body(w));
}

}  // namespace kvq::serial
