#pragma once
// The parser of one field family: turns the last component of a composed name and
// its options into a field, and renders such a field back into its text. The
// registry owns one parser object per place; parsers are never shared.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/fields/field.hpp"
#include "kvq/fields/field_parse_error.hpp"

namespace kvq::fields {

// A field handed to a parser of another family; only a hand-made serialised form
// can cause it.
struct RenderError {
  std::string message;
  std::string to_string() const { return message; }
};

class FieldParser {
 public:
  virtual ~FieldParser() = default;

  virtual std::unique_ptr<FieldParser> clone() const = 0;
  virtual std::string debug_text() const = 0;
  // The body of the tagged form {tag: body}.
  virtual serial::Value write_body(const serial::WriteContext& w) const = 0;
  // `field_name` is the last component of `name`; the options are read from `name`.
  virtual std::expected<DynField, FieldParseError> parse(std::string_view field_name,
                                                         const core::ComposedIdentifier& name) const = 0;
  // Appends the field's own part of the name (field name and options).
  virtual std::expected<void, RenderError> render(std::string& out, const DynField& field) const = 0;
  virtual std::string_view type_tag() const = 0;

  // The rendering into a new text. A render failure is a broken invariant and
  // stops the run with its text.
  std::string to_text(const DynField& field) const;

  template <class T>
  const T* as() const noexcept {
    return typeid(*this) == typeid(T) ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  T* as_mut() noexcept {
    return typeid(*this) == typeid(T) ? static_cast<T*>(this) : nullptr;
  }
};

// The text the global, common and all-protocols agent parsers report for a field
// of another family.
inline constexpr std::string_view kParserSwitched = "Parser was switched during runtime";

}  // namespace kvq::fields
