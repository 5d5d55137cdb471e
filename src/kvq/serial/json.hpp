#pragma once
// JSON text to and from the value model, and the one-pass JSON reader.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/error.hpp"
#include "kvq/serial/nesting_limit.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

struct JsonReadOptions {
  // Opening the container at this depth fails with "recursion limit exceeded".
  std::uint32_t depth_limit = kNestingLimit;
  // Objects become sorted free-form `Object`s instead of document-order `Map`s.
  bool sort_objects = false;
};

// Reads JSON text front to back as the codecs ask for values. Syntax errors
// carry the position of the character at fault, counted as consumed (a line
// feed at fault stands at column 0 of the next line; at the end of the input,
// the last character); errors of the reading code carry the line and column of
// the last character consumed.
class JsonReader final : public Reader {
 public:
  JsonReader(std::string_view text, JsonReadOptions options = {});

  std::expected<Next, Error> peek() override;
  std::expected<const Value*, Error> scalar() override;
  std::expected<Opened, Error> open() override;
  std::expected<bool, Error> next() override;
  std::expected<bool, Error> next_variant() override;
  std::expected<void, Error> map_value() override;
  std::expected<void, Error> close() override;
  std::expected<void, Error> close_fixed(std::size_t wanted) override;
  std::expected<void, Error> close_single() override;
  std::expected<Value, Error> value() override;
  std::expected<void, Error> skip() override;
  Error fail(Error e) override;
  Error fail_next(Error e) override;

  // The whole document as `value()` reads it, its values below the root kept in
  // an arena that the root owns (value.hpp).
  std::expected<Value, Error> document();

  // After the document: only white space may follow ("trailing characters").
  std::expected<void, Error> finish();

 private:
  friend class JsonParse;
  struct Frame {
    char close;
    bool first;  // no element read yet
  };
  // Position of the character at `at` (1-based column; 0 for a line feed).
  Position pos_at(const char* at) const;
  // Where the last consumed character stands.
  Position consumed() const;
  Error syntax(const char* at, const char* message) const;
  Error eof(const char* message) const;
  // Compact documents have no white space between tokens: one test, inline.
  void skip_ws() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
    skip_ws_slow();
  }
  void skip_ws_slow();
  std::expected<void, Error> enter();

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* line_start_;
  std::uint32_t line_ = 1;
  std::uint32_t depth_ = 0;
  JsonReadOptions options_;
  std::vector<Frame> frames_;
  Value current_;        // the scalar last returned
  std::string scratch_;  // the text of a string with escapes, which current_ borrows
};

// Reads exactly one JSON value; only white space may follow it
// ("trailing characters"). Errors carry " at line L column C".
std::expected<Value, Error> read_json(std::string_view text, JsonReadOptions options = {});

enum class JsonStyle : std::uint8_t { Compact, Pretty };

// Writes a value: members in their stored order, floats in their JSON form,
// NaN and infinities as null, bytes as an array of numbers. A map with a key that
// is not text (which a JSON member name cannot hold) is written as an array of
// [key, value] pairs, so that what is written reads back; the empty map is {}.
// Fails only on text that is not UTF-8 (possible in MessagePack input), which
// JSON cannot hold: "string found to be invalid utf8: ...".
std::expected<std::string, Error> write_json(const Value& v, JsonStyle style = JsonStyle::Compact);

// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace kvq::serial
