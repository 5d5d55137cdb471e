/*
 * Builds JSON Schema draft-07 documents as Value trees. SchemaGenerator::root describes one type
 * through a callback, which may call back into the generator for the types it contains; those
 * become named entries under "definitions" and are referred to by "$ref". The free functions make
 * the pieces: scalar types, records, and the merging of flattened members. Pieces may carry
 * keywords beside a "$ref" while they are being built, because root rewrites the finished document
 * in a last pass.
 */
#include "kvq/serial/schema.hpp"

#include <algorithm>

#include "kvq/serial/record.hpp"

namespace kvq::serial {
namespace {

// Objects of one or two members, which move in: schemas are built by moving
// their parts, never by copying them.
Value object_of(std::string_view key, Value value) {
  Value out = Value::object();
  out.insert(key, std::move(value));
  return out;
}
Value object_of(std::string_view key, Value value, std::string_view key2, Value value2) {
  Value out = object_of(key, std::move(value));
  out.insert(key2, std::move(value2));
  return out;
}

Value null_type() { return object_of("type", Value::text("null")); }

// Also true for an object without members, so the caller first makes sure that a "$ref" exists.
bool is_ref_alone(const Value& v) {
  for (std::size_t i = 0; i < v.member_count(); ++i)
    if (v.key(i).as_text() != "$ref") return false;
  return true;
}

// Rebuilds every object, innermost first, so that no keyword stands beside a
// "$ref": the reference moves into "allOf". The document being the caller's to
// give up, its members move; an object already sorted and without a "$ref" keeps
// its place, and only its members are rebuilt.
Value without_ref_siblings(Value v) {
  if (v.is_array()) {
    for (Value& item : v.items()) item = without_ref_siblings(std::move(item));
    return v;
  }
  if (!v.is_map()) return v;
  const bool has_ref = v.find("$ref") != nullptr;
  if (has_ref && is_ref_alone(v)) return v;
  // The slots of a map alternate, with the key of member i at 2 * i and its value at 2 * i + 1.
  // The loops below depend on that layout.
  const std::span<Value> slots = v.items();
  if (!has_ref && v.kind() == Kind::Object) {
    for (std::size_t i = 1; i < slots.size(); i += 2) slots[i] = without_ref_siblings(std::move(slots[i]));
    return v;
  }
  Value out = Value::object();
  out.reserve(v.member_count() + 1);
  Value ref;
  for (std::size_t i = 0; i < v.member_count(); ++i) {
    const std::string_view key = slots[2 * i].as_text();
    if (key == "$ref")
      ref = std::move(slots[2 * i + 1]);
    else
      out.insert(key, without_ref_siblings(std::move(slots[2 * i + 1])));
  }
  if (!has_ref) return out;
  // Draft-07 readers ignore keywords beside a "$ref". So {"$ref": R, "description": D} becomes
  // {"allOf": [{"$ref": R}], "description": D}, and an "allOf" array already there keeps its
  // entries ahead of the reference.
  Value all_of = Value::array();
  if (const Value* existing = out.find("allOf"); existing && existing->is_array()) all_of = *existing;
  all_of.push(object_of("$ref", std::move(ref)));
  out.insert(std::string("allOf"), std::move(all_of));
  return out;
}

}  // namespace

// "Map" with the parameters K and V gives "Map_for_K_and_V"; without parameters the name stays as
// it is.
std::string generic_schema_name(std::string_view name, std::initializer_list<std::string_view> params) {
  std::string out(name);
  bool first = true;
  for (std::string_view p : params) {
    out += first ? "_for_" : "_and_";
    out += p;
    first = false;
  }
  return out;
}

// The identity tells types apart, while the name is only what readers see. A known identity gets
// its earlier name back, and its schema is described just once, however often it is referred to.
Value SchemaGenerator::definition_reference(std::string_view schema_name, std::string_view identity,
                                            const Describe& describe) {
  std::string name;
  if (auto it = names_by_identity_.find(identity); it != names_by_identity_.end()) {
    name = it->second;
  } else {
    name = std::string(schema_name);
    // Two identities may ask for the same name: the first gets "Item", the next "Item2", then
    // "Item3".
    for (int n = 2; used_names_.contains(name); ++n) name = std::string(schema_name) + std::to_string(n);
    used_names_.insert(name);
    names_by_identity_.emplace(std::string(identity), name);
  }
  if (!definitions_.contains(name)) {
    // The placeholder ends the recursion of a type that contains itself.
    definitions_[name] = Value::boolean(false);
    // Describing may add further definitions, and may ask for this same one. The placeholder is
    // then found and a plain reference returned, before the real schema replaces it below.
    Value schema = described_in_place(identity, describe);
    definitions_[name] = std::move(schema);
  }
  return object_of("$ref", Value::text("#/definitions/" + name));
}

Value SchemaGenerator::described_in_place(std::string_view identity, const Describe& describe) {
  // False when the same identity is already being described further out. The inner call then
  // leaves the entry for the outer one to remove.
  const bool added = pending_.emplace(identity).second;
  Value schema = describe(*this);
  if (added) pending_.erase(pending_.find(identity));
  return schema;
}

Value SchemaGenerator::optional(Value schema) {
  // The schema true already admits null and stays as it is; false admits nothing, so adding null
  // leaves just null.
  if (schema.kind() == Kind::Bool) return schema.as_bool() ? schema : null_type();
  if (schema.is_map() && !schema.find("$ref")) {
    // Null is added to the type where possible: "string" becomes ["string", "null"], and a list
    // that already names null is left unchanged.
    if (const Value* type = schema.find("type")) {
      Value types = Value::array();
      if (type->is_array()) {
        types = *type;
        for (const Value& t : type->items())
          if (t.is_text() && t.as_text() == "null") return schema;
      } else {
        types.push(*type);
      }
      types.push(Value::text("null"));
      // The old type was copied into types before this point, because the insert replaces the
      // value that type points to.
      schema.insert(std::string("type"), std::move(types));
      return schema;
    }
  }
  // Reached by a "$ref" or a schema without a "type", neither of which has a type list to extend,
  // so null becomes a second alternative.
  Value any_of = Value::array();
  any_of.push(std::move(schema));
  any_of.push(null_type());
  return object_of("anyOf", std::move(any_of));
}

Value SchemaGenerator::array(Value items) { return object_of("type", Value::text("array"), "items", std::move(items)); }

// No "properties" are named, so "additionalProperties" applies to the value of every key.
Value SchemaGenerator::map(Value values) {
  return object_of("type", Value::text("object"), "additionalProperties", std::move(values));
}

// The type itself is described in place, so its keywords stand at the top of the document and not
// under "definitions". If it contains itself, definition_reference adds a definition for it too.
Value SchemaGenerator::root(std::string_view schema_name, std::string_view identity, const Describe& describe) {
  SchemaGenerator g;
  Value schema = g.described_in_place(identity, describe);
  Value doc = Value::object();
  doc.insert(std::string("$schema"), Value::text(std::string(draft07_meta_schema)));
  if (schema.is_map())
    for (std::size_t i = 0; i < schema.member_count(); ++i)
      doc.insert(std::string(schema.key(i).as_text()), std::move(schema.member(i)));
  // A title that came with the type's own schema wins over the name passed in.
  if (!doc.find("title")) doc.insert(std::string("title"), Value::text(std::string(schema_name)));
  if (!g.definitions_.empty()) {
    Value defs = Value::object();
    for (auto& [name, def] : g.definitions_) defs.insert(name, std::move(def));
    doc.insert(std::string("definitions"), std::move(defs));
  }
  // Has to run last, once the definitions are in, so that references inside them are rewritten
  // too.
  return without_ref_siblings(std::move(doc));
}

Value with_description(Value schema, std::string_view description) {
  if (description.empty()) return schema;
  // A boolean schema has no place for keywords. An empty object accepts the same values as true
  // and can hold the description.
  if (schema.kind() == Kind::Bool) schema = Value::object();
  schema.insert(std::string("description"), Value::text(std::string(description)));
  return schema;
}

// The shape's arrays, field_schemas and descriptions run in parallel, so the last two need at
// least shape.count entries.
Value record_schema(const RecordShape& shape, std::vector<Value> field_schemas, const std::string_view* descriptions,
                    std::string_view description) {
  Value properties = Value::object();
  std::vector<std::string> required;
  Value out = object_of("type", Value::text("object"));
  for (std::size_t i = 0; i < shape.count; ++i) {
    Value& fs = field_schemas[i];
    if (shape.flattened[i]) {
      // A flattened member's keys stand beside the record's own.
      if (const Value* props = fs.find("properties"))
        for (std::size_t p = 0; p < props->member_count(); ++p)
          properties.insert(std::string(props->key(p).as_text()), props->member(p));
      if (const Value* req = fs.find("required"))
        for (const Value& r : req->items()) required.emplace_back(r.as_text());
      // A flattened member gets no property under its own name, and its entry in descriptions goes
      // unused.
      continue;
    }
    properties.insert(std::string(shape.names[i]), with_description(std::move(fs), descriptions[i]));
    if (shape.presence[i] == Presence::Required) required.emplace_back(shape.names[i]);
  }
  out.insert(std::string("properties"), std::move(properties));
  if (!required.empty()) {
    // Sorted so that the list does not depend on the order in which the fields are declared.
    std::sort(required.begin(), required.end());
    Value list = Value::array();
    for (auto& r : required) list.push(Value::text(std::move(r)));
    out.insert(std::string("required"), std::move(list));
  }
  return with_description(std::move(out), description);
}

// Adds the keywords of part to owner. Property maps and required lists are combined; for any other
// keyword that both have, such as "type", the owner's value stays.
void merge_flattened_schema(Value& owner, Value part) {
  for (std::size_t i = 0; i < part.member_count(); ++i) {
    Value& value = part.member(i);
    const std::string_view key = part.key(i).as_text();
    const Value* existing = owner.find(key);
    if (key == "properties" && existing) {
      // Works on a copy, since existing points into owner and the insert below replaces that
      // value.
      Value merged = *existing;
      for (std::size_t j = 0; j < value.member_count(); ++j) {
        Value& property = value.member(j);
        merged.insert(value.key(j), std::move(property));
      }
      owner.insert(key, std::move(merged));
    } else if (key == "required" && existing) {
      std::vector<std::string> names;
      for (const Value& n : existing->items()) names.emplace_back(n.as_text());
      for (const Value& n : value.items()) names.emplace_back(n.as_text());
      std::sort(names.begin(), names.end());
      Value list = Value::array();
      for (auto& n : names) list.push(Value::text(std::move(n)));
      owner.insert(key, std::move(list));
    } else if (!existing) {
      owner.insert(key, std::move(value));
    }
  }
}

Value boolean_schema() { return object_of("type", Value::text("boolean")); }
Value number_schema() { return object_of("type", Value::text("number"), "format", Value::text("double")); }
Value string_schema() { return object_of("type", Value::text("string")); }

// The first character of format is dropped and the rest kept: "u32" becomes "uint32" and "i64"
// becomes "int64". An empty format would make substr throw.
Value integer_schema(std::string_view format, bool is_unsigned) {
  std::string name = (is_unsigned ? "uint" : "int") + std::string(format.substr(1));
  Value out = object_of("type", Value::text("integer"), "format", Value::text(name));
  if (is_unsigned) out.insert(std::string("minimum"), Value::floating(0.0));
  return out;
}

Value Codec<bool>::schema(SchemaGenerator&) { return boolean_schema(); }
Value Codec<double>::schema(SchemaGenerator&) { return number_schema(); }
Value Codec<std::string>::schema(SchemaGenerator&) { return string_schema(); }
// A Value can hold any document, so its schema is true, which accepts everything.
Value Codec<Value>::schema(SchemaGenerator&) { return Value::boolean(true); }

}  // namespace kvq::serial
