#pragma once
// The two process-wide type-tag registries of the field families: "Field" for
// the objects behind `DynField`, "FieldParser" for field parsers. Each is built
// with the tags of this component on first use; other components add theirs at
// start-up, before the first read seals the registry.
#include <expected>
#include <memory>
#include <string_view>

#include "kvq/fields/field.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/tag_registry.hpp"

namespace kvq::fields {

serial::TagRegistry<DynField>& field_registry();
serial::TagRegistry<std::unique_ptr<FieldParser>>& field_parser_registry();

// One field parser, {tag: body}, from JSON text.
std::expected<std::unique_ptr<FieldParser>, serial::Error> deserialize_field_parser(std::string_view json);

}  // namespace kvq::fields

namespace kvq::serial {

// {tag: body}; also read from a one-element sequence holding that map.
template <>
struct Codec<fields::DynField> {
  static std::expected<fields::DynField, Error> read(Reader& r);
  static Value write(const fields::DynField& x, const WriteContext& w);
};

template <>
struct Codec<std::unique_ptr<fields::FieldParser>> {
  static std::expected<std::unique_ptr<fields::FieldParser>, Error> read(Reader& r);
  static Value write(const std::unique_ptr<fields::FieldParser>& x, const WriteContext& w);
};

}  // namespace kvq::serial
