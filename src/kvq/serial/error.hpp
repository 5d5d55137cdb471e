#pragma once
// The error value of every reader and writer of the kit. Its text is exactly what
// users see: the message, then " at line L column C" when the error is tied to a
// place in a text document (JSON, YAML). MessagePack errors carry no suffix.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kvq::serial {

// Where a value starts or ends in its source. Lines and columns count from 1
// (column 0 means "before the first character of the line"); `offset` is the
// byte offset, the only coordinate MessagePack input has.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Position at) : message_(std::move(message)), at_(at) {}

  // The bare message, without any position suffix.
  const std::string& message() const { return message_; }
  // The place the error refers to, when it has one in a text document.
  const std::optional<Position>& position() const { return at_; }
  // The full text: message plus " at line L column C" when positioned.
  std::string text() const;

  Error with_position(Position at) const { return Error(message_, at); }
  Error without_position() const { return Error(message_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::optional<Position> at_;
};

// The fixed texts of the generic reader, one builder per frame. A name the document
// wrote (an unknown field or variant) is quoted as debug_quote quotes it, between
// backquotes: `say \`hi\``, `a\r\u{1b}`; a plain name reads as it is.
namespace errors {
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::uint64_t length, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);
// "unknown field `x`, expected ..." (an empty list reads "there are no fields").
Error unknown_field(std::string_view field, std::initializer_list<std::string_view> expected);
Error unknown_field(std::string_view field, const std::string_view* names, std::size_t count);
// "unknown field `x`" alone, as a record with flattened members reports leftovers.
Error unknown_field_bare(std::string_view field);
Error unknown_variant(std::string_view variant, const std::string_view* names, std::size_t count);
Error unknown_variant(std::string_view variant, std::initializer_list<std::string_view> names);
Error untagged_no_match(std::string_view enum_name);
Error flattened_no_variant(std::string_view enum_name);
Error custom(std::string text);
// Joins names the way the frames list them: `a`, `a` or `b`, one of `a`, `b`, `c`.
std::string one_of(const std::string_view* names, std::size_t count);
}  // namespace errors

}  // namespace kvq::serial
