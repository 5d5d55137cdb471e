#pragma once
// Draft-07 JSON-schema validation on the value model.
//
// A schema is compiled once into a `JsonSchema` (references resolved, patterns
// compiled) and can then check any number of values, from any thread; a compiled
// schema is immutable, so two checks never share mutable state. A caller that
// checks many values against one schema holds it; checks that only have the
// schema document go through `shared_json_schema`, which compiles each document
// once per process. A schema without "$id" gets
// the identifier "json-schema://" + a random UUID, against which its references
// resolve. A subschema's "$id" sets the base of the references under it (and
// "#name" names it as a target); references resolve into the document itself and
// into the built-in draft-07 meta-schema, nothing is fetched. Patterns are matched
// in time linear in the text; back-references, look-around and Unicode property
// escapes are refused.
// "format" is checked for "date", "date-time" and "ipv4"; other names pass.
//
//   static const auto schema = JsonSchema::compile(root_schema<Payload>());  // once
//   auto args = validate_json_value(std::move(value), *schema);             // per payload
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/serial/json_schema_report.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

namespace detail {
struct Tree;
}

class JsonSchema {
 public:
  // Fails with "Invalid Schema" (the cause: a value JSON cannot hold) or with a
  // message naming the keyword whose value has the wrong form.
  static std::expected<JsonSchema, ErrorChain> compile(Value root_schema);

  // Every violation of `value`, and every reference of the schema that did not
  // resolve: compiling finds them all, so such a schema fails every check, even one
  // whose value never reaches them.
  // Fails only when the schema refers to itself so deep that no value could end it.
  std::expected<ValidationResult, ErrorChain> validate(const Value& value) const;

  // "json-schema://<uuid>", or the root's "$id".
  std::string_view base_id() const;

 private:
  explicit JsonSchema(std::shared_ptr<const detail::Tree> tree) : tree_(std::move(tree)) {}
  std::shared_ptr<const detail::Tree> tree_;
};

// Limits that keep a hostile schema from exhausting the stack. A schema nested
// deeper than json_schema_nesting_limit is refused when compiled (one read from
// JSON text is at most 128 deep); schema application nested deeper than
// json_schema_depth_limit (references that never move into the value) ends the
// check with an error. The walk recurses once per level, and a sanitizer build's
// frames are about 12 KB: 512 levels stay well inside an 8 MB thread stack there, and
// leave room for the deepest document the readers accept (128 levels) under a
// schema that spends a few levels per value level.
inline constexpr std::uint32_t json_schema_nesting_limit = 256;
inline constexpr std::uint32_t json_schema_depth_limit = 512;

// The value back, unchanged, when it conforms; otherwise an error whose text is
// the report (json_schema_report.hpp).
std::expected<Value, ErrorChain> validate_json_value(Value value, const JsonSchema& schema);
// Against `shared_json_schema(root_schema)`.
std::expected<Value, ErrorChain> validate_json_value(Value value, const Value& root_schema);

// The compiled form of `root_schema`, compiled on the first call and shared by
// every later call with the same document (same kinds, numbers bit for bit, texts
// and member order), from any thread: those calls share one identifier. The
// store holds at most a few hundred documents and starts afresh when full. A
// schema that fails to compile is not kept: each call fails with the same error.
std::expected<JsonSchema, ErrorChain> shared_json_schema(const Value& root_schema);

}  // namespace kvq::serial
