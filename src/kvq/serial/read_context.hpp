#pragma once
// State shared by the typed readers and writers while one document is handled.
#include <cstdint>
#include <string>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

// How records are written: named (a map keyed by field name) or positional (an
// array in declaration order). One choice per write, applied to every nested record.
enum class RecordForm : std::uint8_t { FieldMap, FieldArray };

struct WriteContext {
  RecordForm form = RecordForm::FieldMap;
  // False for a binary format (MessagePack): values with a byte form (addresses,
  // wide unsigned integers) may then be written as byte strings instead of text.
  bool human_readable = true;
};

class ReadContext {
 public:
  // A document's reading: no request's credentials are in it. positions=false: errors
  // carry the message alone, as for values that were held back and read after the
  // document itself was parsed.
  explicit ReadContext(bool positions = true) : ReadContext(positions, Secrets::none()) {}
  // The reading of a service's answer: the texts its errors quote show the credentials
  // the request carried as "***". The set must outlive the reading.
  ReadContext(bool positions, const Secrets& secrets) : positions_(positions), secrets_(&secrets) {}
  ReadContext(bool positions, Secrets&& secrets) = delete;

  bool positions() const { return positions_; }
  const Secrets& secrets() const { return *secrets_; }

  // The reader's place for errors about the value it handed out last.
  void set_place(Position p) { place_ = p; }
  // Ties an error to the value handed out last (text formats only), unless it
  // already has a place, and keeps the text the value wrote (outside a service's
  // answer, whose texts may hold credentials).
  Error at(Error e, const Value& found) const;

  Error invalid_type(const Value& found, std::string_view expected) const;
  Error invalid_value(const Value& found, std::string_view expected) const;
  // MessagePack's "wrong msgpack marker {}" for a value of the wrong family
  // where a number is read; other formats get the invalid-type error.
  Error wrong_number_kind(const Value& found, std::string_view expected) const;

 private:
  Error place(Error e) const;
  bool positions_ = true;
  const Secrets* secrets_;
  Position place_{};
};

// The found-value wording of the invalid-type and invalid-value frames:
// "null" (JSON/YAML) or "unit value" (MessagePack), "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "byte array",
// "sequence", "map", "newtype struct" (extension). A text is quoted as
// enclosed_for_message quotes it: up to 100 bytes (a field of a service's answer may be
// megabytes long), `secrets` masked.
std::string describe(const Value& v, const Secrets& secrets);

}  // namespace kvq::serial
