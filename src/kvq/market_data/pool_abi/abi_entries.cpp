/*
 * Reads a JSON contract ABI into sorted lists of functions and events with their hashes. Each
 * entry's parameters are brought to canonical types, joined with the name into a signature, and
 * hashed; a function keeps the first bytes of the hash, an event all of it. Reading parameters and
 * spelling tuple types call each other, which covers tuples nested in tuples. The first malformed
 * part ends the reading with an error.
 */
#include "kvq/market_data/pool_abi/abi_entries.hpp"

#include <algorithm>

#include "kvq/serial/json.hpp"

namespace kvq::market_data {
namespace {

using serial::Value;

// An absent member and one that is not text both give an empty string, so callers cannot tell them
// apart.
std::string abi_text_member(const Value& entry, std::string_view key) {
  const Value* v = entry.find(key);
  return v != nullptr && v->is_text() ? std::string(v->as_text()) : std::string();
}

// A tuple's type is the parenthesised list of its components' types, followed by
// whatever array suffix the declared type carries ("tuple[2]" → "(a,b)[2]").
std::expected<std::string, std::string> canonical_type(const Value& param);

std::expected<std::vector<AbiParam>, std::string> read_abi_params(const Value* list) {
  std::vector<AbiParam> params;
  // A missing list counts as no parameters, so a function without "inputs" hashes as `name()`.
  if (list == nullptr) return params;
  if (!list->is_array()) return std::unexpected(std::string("ABI inputs must be an array"));
  for (const Value& p : list->items()) {
    if (!p.is_map()) return std::unexpected(std::string("ABI parameter must be an object"));
    auto type = canonical_type(p);
    if (!type) return std::unexpected(std::move(type.error()));
    const Value* indexed = p.find("indexed");
    params.push_back({abi_text_member(p, "name"), std::move(*type), indexed != nullptr && indexed->as_bool()});
  }
  return params;
}

std::expected<std::string, std::string> canonical_type(const Value& param) {
  std::string type = abi_text_member(param, "type");
  if (type.empty()) return std::unexpected(std::string("ABI parameter without a type"));
  if (!type.starts_with("tuple")) return type;
  auto components = read_abi_params(param.find("components"));
  if (!components) return std::unexpected(std::move(components.error()));
  std::string text = "(";
  for (std::size_t i = 0; i < components->size(); ++i) text += (i ? "," : "") + (*components)[i].type;
  // Five is the length of "tuple", so the rest is the array suffix: "tuple[2][]" with components
  // address and bool gives "(address,bool)[2][]".
  return text + ")" + type.substr(5);
}

template <class Entry>
void sort_abi_by_name(std::vector<Entry>& entries) {
  // Stable, so that overloads sharing a name keep their declaration order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

}  // namespace

std::string canonical_signature(std::string_view name, const std::vector<AbiParam>& inputs) {
  std::string text(name);
  text += '(';
  for (std::size_t i = 0; i < inputs.size(); ++i) text += (i ? "," : "") + inputs[i].type;
  return text + ')';
}

std::expected<AbiEntries, std::string> read_abi_entries(std::string_view json) {
  auto document = serial::read_json(json);
  if (!document) return std::unexpected(document.error().text());
  if (!document->is_array()) return std::unexpected(std::string("ABI must be a JSON array"));
  AbiEntries abi;
  for (const Value& entry : document->items()) {
    if (!entry.is_map()) return std::unexpected(std::string("ABI entry must be an object"));
    const std::string kind = abi_text_member(entry, "type");
    // Other kinds, such as constructors, are skipped before their inputs are looked at, so nothing
    // in them can fail the reading.
    if (kind != "function" && kind != "event") continue;
    auto inputs = read_abi_params(entry.find("inputs"));
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    std::string name = abi_text_member(entry, "name");
    // Hashed before the name and inputs are moved into the entry below.
    const auto hash = core::keccak256(canonical_signature(name, *inputs));
    if (kind == "function") {
      AbiFunction f{std::move(name), std::move(*inputs), {}};
      std::copy_n(hash.begin(), f.selector.size(), f.selector.begin());
      abi.functions.push_back(std::move(f));
    } else {
      const Value* anonymous = entry.find("anonymous");
      abi.events.push_back({std::move(name), std::move(*inputs), anonymous != nullptr && anonymous->as_bool(), hash});
    }
  }
  sort_abi_by_name(abi.functions);
  sort_abi_by_name(abi.events);
  return abi;
}

}  // namespace kvq::market_data
