#pragma once
// State shared by the typed readers and writers while one document is handled.
#include <cstdint>
#include <string>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

// How records are written: named (a map keyed by field name) or positional (an
// array in declaration order). One choice per write, applied to every nested record.
enum class RecordForm : std::uint8_t { FieldMap, FieldArray };

struct WriteContext {
  RecordForm form = RecordForm::FieldMap;
};

class ReadContext {
 public:
  ReadContext() = default;
  // positions=false: errors carry the message alone, as for values that were
  // held back and read after the document itself was parsed.
  explicit ReadContext(bool positions) : positions_(positions) {}

  bool positions() const { return positions_; }

  // Ties an error to where `v` starts (text formats only).
  Error at(Error e, const Value& v) const { return place(std::move(e), v.start, v.origin); }
  // Ties an error to where `v` ends: the closing bracket of a container.
  Error at_end(Error e, const Value& v) const { return place(std::move(e), v.end, v.origin); }

  Error invalid_type(const Value& found, std::string_view expected) const;
  Error invalid_value(const Value& found, std::string_view expected) const;
  // MessagePack's "wrong msgpack marker {}" for a value of the wrong family
  // where a number is read; other formats get the invalid-type error.
  Error wrong_number_kind(const Value& found, std::string_view expected) const;

 private:
  Error place(Error e, Position p, Format f) const;
  bool positions_ = true;
};

// The found-value wording of the invalid-type and invalid-value frames:
// "null" (JSON/YAML) or "unit value" (MessagePack), "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "byte array",
// "sequence", "map", "newtype struct" (extension).
std::string describe(const Value& v);

}  // namespace kvq::serial
