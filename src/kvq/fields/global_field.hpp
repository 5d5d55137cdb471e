#pragma once
// The two global base fields, current_time and last_update, and their parser
// (the registry's parser of one-component names); and the parser that knows no
// field, placed wherever a scope has no fields on one of its levels.
#include <cstdint>
#include <expected>

#include "kvq/fields/field.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/serial/reader.hpp"

namespace kvq::fields {

class GlobalField final : public FieldOf<GlobalField> {
 public:
  enum class Kind : std::uint8_t { CurrentTime, LastUpdate };
  explicit GlobalField(Kind kind) : kind_(kind) {}

  Kind kind() const noexcept { return kind_; }
  std::string_view field_name() const noexcept;  // "current_time", "last_update"

  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  void hash(core::SipHasher13& hasher) const override;  // the variant number, 8 bytes
  std::string_view type_tag() const override { return "GlobalField"; }

  static std::expected<DynField, serial::Error> read_body(serial::Reader& body);

  friend bool operator==(const GlobalField& a, const GlobalField& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

class GlobalFieldParser final : public FieldParser {
 public:
  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<GlobalFieldParser>(); }
  std::string debug_text() const override { return "GlobalFieldParser"; }
  serial::Value write_body(const serial::WriteContext& w) const override;
  std::expected<DynField, FieldParseError> parse(std::string_view field_name,
                                                 const core::ComposedIdentifier& name) const override;
  std::expected<void, RenderError> render(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "GlobalFieldParser"; }

  static std::expected<std::unique_ptr<FieldParser>, serial::Error> read_body(serial::Reader& body);
};

class EmptyFieldParser final : public FieldParser {
 public:
  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<EmptyFieldParser>(); }
  std::string debug_text() const override { return "EmptyFieldParser"; }
  serial::Value write_body(const serial::WriteContext& w) const override;
  // Always "Unknown field {}".
  std::expected<DynField, FieldParseError> parse(std::string_view field_name,
                                                 const core::ComposedIdentifier& name) const override;
  // It makes no field, so any field handed to it is of another family.
  std::expected<void, RenderError> render(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "EmptyFieldParser"; }

  static std::expected<std::unique_ptr<FieldParser>, serial::Error> read_body(serial::Reader& body);
};

}  // namespace kvq::fields
