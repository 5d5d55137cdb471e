#pragma once
// The error value of every reader and writer of the kit. Its text is exactly what
// users see: the message, then " at line L column C" when the error is tied to a
// place in a text document (JSON, YAML). MessagePack errors carry no suffix.
//
// A reading error also carries, beside its text, where in the document it arose: the
// path of fields, positions and keys from the value being read down to the value
// refused, each level adding its own step as the error leaves it, and what the
// innermost described field expected there. A caller that knows where the read value
// stands shows them in front of the text (the kit's text never includes them).
//
// All of it lives behind one pointer: every reader returns its value or an Error, and a
// result that holds a value is no larger for the error it might have held.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One step of a document path: a record's field (or a key a record met), a
// sequence's position, or a map's key.
struct PathStep {
  enum class Kind : std::uint8_t { Field, Index, Key };
  Kind kind = Kind::Field;
  std::string name;  // Field, Key
  std::size_t index = 0;
  friend bool operator==(const PathStep&, const PathStep&) = default;
};

// How the text written at a place must look, beyond what `what` says: the shape of
// a name or an address, which a caller states in full and from which it suggests the
// name meant.
enum class TextShape : std::uint8_t { Any, Name, Address, NameOrAddress };

// What a described field expected ("the pool's address", TextShape::Address).
struct Expectation {
  std::string_view what;
  TextShape shape = TextShape::Any;
  explicit operator bool() const { return !what.empty(); }
  friend bool operator==(const Expectation&, const Expectation&) = default;
};

class Error {
 public:
  Error() noexcept = default;
  explicit Error(std::string message);
  Error(std::string message, Position at);
  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error() = default;

  // The bare message, without any position suffix.
  const std::string& message() const;
  // The place the error refers to, when it has one in a text document.
  const std::optional<Position>& position() const;
  // The full text: message plus " at line L column C" when positioned.
  std::string text() const;

  // The same place and path with another message (the position kept).
  Error with_position(Position at) const;
  Error without_position() const;

  // The document path, outermost step first; empty when the error is about the value
  // being read itself.
  const std::vector<PathStep>& path() const;
  // What the innermost described field on the path expected; empty when none said.
  const Expectation& expected() const;
  // The text the document wrote at the refused place, when it wrote a text.
  const std::optional<std::string>& written() const;
  // The names the place could have held (a kind's key), for a suggestion; views of
  // names that outlive the error (a codec's table).
  const std::vector<std::string_view>& choices() const;
  // How much of the value was recognised before the error: the fields read on the
  // way down. An untagged form reports the variant that got furthest.
  std::size_t progress() const;

  // Adds the step above the path (the error leaves that level); `expected` is kept
  // unless a field further in already said what it expected.
  Error&& within(PathStep step, Expectation expected = {}) &&;
  Error&& within_field(std::string_view name, Expectation expected = {}) &&;
  Error&& within_index(std::size_t index) &&;
  Error&& within_key(std::string_view key, Expectation expected = {}) &&;
  // What the refused place expected, unless a field there already said.
  Error&& expecting(Expectation expected) &&;
  Error&& wrote(std::string_view text) &&;
  Error&& could_be(std::vector<std::string_view> names) &&;
  Error&& advanced(std::size_t fields) &&;
  // This error's message and position with `other`'s place in the document.
  Error&& placed_as(const Error& other) &&;

  friend bool operator==(const Error& a, const Error& b);

 private:
  struct State;
  // Defined where the state is: a result that holds a value destroys no error, and
  // the test for one that holds none is all a reader pays inline.
  struct DeleteState {
    void operator()(State* state) const noexcept;
  };
  // The state to read: a default error's reads as no message and no place.
  const State& state() const;
  // The state to change, made when this error had none (a default error).
  State& state();

  std::unique_ptr<State, DeleteState> state_;  // none: no message, no place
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
