#pragma once
// Type-tag registries of the polymorphic interfaces (Protocol, ProtocolState,
// TxGenerator, TxRequestPayload, Field, FieldParser ...). A value of an interface
// travels as a one-member map from its type tag to its body. Each concrete type
// registers its tag and body reader explicitly at start-up; the first read seals
// the registry, and registering after that is a programming error.
#include <atomic>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/error.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

// The type-independent half: tags, their order and the error texts.
class TagTable {
 public:
  explicit TagTable(std::string interface_name);
  TagTable(TagTable&& other) noexcept;

  // Registers a tag. A tag already present fails with
  // "non-unique tag of {interface}: \"{tag}\"", and reading it fails the same way.
  std::expected<std::size_t, Error> add(std::string_view tag);

  // Reads up to the body: the map's one key, looked up. Not a map: "invalid
  // type: ..., expected dyn X"; empty map: "expected externally tagged dyn X";
  // unregistered key: "unknown variant `k`, expected one of ..." with the tags in
  // byte order. Returns the slot, as add() gave it.
  std::expected<std::size_t, Error> open(Reader& r) const;
  // After the body: a second member fails with "trailing characters".
  std::expected<void, Error> finish(Reader& r) const;

  const std::string& interface_name() const { return name_; }
  // Registered tags in ascending byte order.
  std::vector<std::string_view> sorted_tags() const;
  bool sealed() const { return sealed_.load(std::memory_order_relaxed); }

 private:
  std::string name_;
  std::vector<std::string> tags_;  // by slot
  std::vector<std::string> duplicates_;
  // Set by the first read, from any thread; registration after it is refused.
  mutable std::atomic<bool> sealed_ = false;
};

// `Box` is the owning handle readers return (std::unique_ptr<Protocol>,
// std::shared_ptr<const Field> ...).
template <class Box>
class TagRegistry {
 public:
  using BodyReader = std::expected<Box, Error> (*)(Reader& body);

  explicit TagRegistry(std::string interface_name) : table_(std::move(interface_name)) {}

  std::expected<void, Error> add(std::string_view tag, BodyReader reader) {
    auto slot = table_.add(tag);
    if (!slot) return std::unexpected(std::move(slot.error()));
    readers_.push_back(reader);
    return {};
  }

  std::expected<Box, Error> read(Reader& r) const {
    auto slot = table_.open(r);
    if (!slot) return std::unexpected(std::move(slot.error()));
    auto box = readers_[*slot](r);
    if (!box) return box;
    if (auto end = table_.finish(r); !end) return std::unexpected(std::move(end.error()));
    return box;
  }

  const TagTable& table() const { return table_; }

 private:
  TagTable table_;
  std::vector<BodyReader> readers_;
};

// The written form: {tag: body}.
Value tagged(std::string_view tag, Value body);

// The codec of an interface's owning handle, read through the interface's registry
// and written as {type_tag(): write_body()}:
//   template <> struct Codec<ProtocolPtr> : TaggedCodec<ProtocolPtr, &protocol_registry> {};
template <class Box, TagRegistry<Box>& (*Registry)()>
struct TaggedCodec {
  static std::expected<Box, Error> read(Reader& r) { return Registry().read(r); }
  static Value write(const Box& x, const WriteContext& w) { return tagged(x->type_tag(), x->write_body(w)); }
};

}  // namespace kvq::serial
