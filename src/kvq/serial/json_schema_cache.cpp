// The process-wide store of compiled schemas behind `shared_json_schema`.
#include <bit>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "kvq/base/per_process.hpp"
#include "kvq/serial/json_schema_validator.hpp"

namespace kvq::serial {
namespace {

// Enough for every schema a process checks against in practice; a process that
// meets more (schemas generated per call with varying content) starts the store
// afresh rather than growing without end.
constexpr std::size_t kMaxKeptSchemas = 256;

std::uint64_t mix(std::uint64_t h, std::uint64_t x) {
  h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t hash_bytes(std::uint64_t h, std::string_view bytes) {
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return mix(h, bytes.size());
}

std::uint64_t hash_of(const Value& v, std::uint64_t h) {
  h = mix(h, static_cast<std::uint64_t>(v.kind()));
  switch (v.kind()) {
    case Kind::Null: return h;
    case Kind::Bool: return mix(h, v.as_bool() ? 1 : 0);
    case Kind::UInt:
    case Kind::NegInt: {
      const u128 x = v.as_uint();
      return mix(mix(h, static_cast<std::uint64_t>(x)), static_cast<std::uint64_t>(x >> 64));
    }
    case Kind::Float: return mix(h, std::bit_cast<std::uint64_t>(v.as_float()));
    case Kind::Ext: return hash_bytes(mix(h, static_cast<std::uint64_t>(v.ext_type())), v.as_text());
    case Kind::Text:
    case Kind::Bytes:
    case Kind::Raw: return hash_bytes(h, v.as_text());
    case Kind::Array:
    case Kind::Map:
    case Kind::Object:
      for (const Value& item : v.items()) h = hash_of(item, h);
      return mix(h, v.size());
  }
  return h;
}

// Equal as schemas only when nothing a check or a report could show differs:
// unlike `==`, 0.0 and -0.0 are two schemas.
bool same_schema(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::UInt:
    case Kind::NegInt: return a.as_uint() == b.as_uint();
    case Kind::Float: return std::bit_cast<std::uint64_t>(a.as_float()) == std::bit_cast<std::uint64_t>(b.as_float());
    case Kind::Ext: return a.ext_type() == b.ext_type() && a.as_text() == b.as_text();
    case Kind::Text:
    case Kind::Bytes:
    case Kind::Raw: return a.as_text() == b.as_text();
    case Kind::Array:
    case Kind::Map:
    case Kind::Object: {
      const auto x = a.items(), y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!same_schema(x[i], y[i])) return false;
      return true;
    }
  }
  return false;
}

struct Kept {
  Value schema;
  JsonSchema compiled;
};

class SchemaStore {
 public:
  std::optional<JsonSchema> find(std::uint64_t hash, const Value& schema) const {
    const std::lock_guard lock(mutex_);
    return find_locked(hash, schema);
  }

  // The schema kept under this document: `compiled`, or the one another thread
  // kept first (so every check of one document shares one identifier).
  JsonSchema keep(std::uint64_t hash, const Value& schema, JsonSchema compiled) {
    const std::lock_guard lock(mutex_);
    if (auto found = find_locked(hash, schema)) return *found;
    if (kept_.size() >= kMaxKeptSchemas) kept_.clear();
    kept_.emplace(hash, Kept{schema, compiled});
    return compiled;
  }

 private:
  std::optional<JsonSchema> find_locked(std::uint64_t hash, const Value& schema) const {
    const auto [first, last] = kept_.equal_range(hash);
    for (auto it = first; it != last; ++it)
      if (same_schema(it->second.schema, schema)) return it->second.compiled;
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::unordered_multimap<std::uint64_t, Kept> kept_;
};

// Made afresh in a forked child: a thread of the parent may have held the store's lock
// at the fork.
constinit LifelongPerProcess<SchemaStore> stores;

SchemaStore& store() { return stores.get(); }

}  // namespace

std::expected<JsonSchema, ErrorChain> shared_json_schema(const Value& root_schema) {
  const std::uint64_t hash = hash_of(root_schema, 0xcbf29ce484222325ULL);
  if (auto found = store().find(hash, root_schema)) return *found;
  auto compiled = JsonSchema::compile(root_schema);
  if (!compiled) return compiled;  // kept nowhere: a failed schema fails alike when compiled again
  return store().keep(hash, root_schema, std::move(*compiled));
}

}  // namespace kvq::serial
