/*
 * Maps the type tag of a one-member map to a slot number, which the caller uses to pick the reader
 * for the body. add() fills the table at start-up; reading a value then takes open(), the body
 * reader and finish(), in that order. Reads scan the tag lists without a lock, which works because
 * the first open() ends registration.
 */
#include "kvq/serial/tag_registry.hpp"
#include "kvq/base/try.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kvq/base/panic.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::serial {

TagTable::TagTable(std::string interface_name) : name_(std::move(interface_name)) {}

// An atomic cannot be moved, so the seal is loaded and carried over as a plain bool.
TagTable::TagTable(TagTable&& other) noexcept
    : name_(std::move(other.name_)),
      tags_(std::move(other.tags_)),
      duplicates_(std::move(other.duplicates_)),
      sealed_(other.sealed()) {}

std::expected<std::size_t, Error> TagTable::add(std::string_view tag) {
  if (sealed()) kvq::panic(fmt::format("tag {:?} registered for {} after the registry was first read", tag, name_));
  if (std::find(tags_.begin(), tags_.end(), tag) != tags_.end()) {
    duplicates_.emplace_back(tag);
    return std::unexpected(Error(fmt::format("non-unique tag of {}: {:?}", name_, tag)));
  }
  tags_.emplace_back(tag);
  // TagRegistry appends a reader only after success here, so the third accepted tag has slot 2 in
  // both vectors.
  return tags_.size() - 1;
}

std::vector<std::string_view> TagTable::sorted_tags() const {
  std::vector<std::string_view> out(tags_.begin(), tags_.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<std::size_t, Error> TagTable::open(Reader& r) const {
  // Set before the first peek, so even a read that fails ends registration.
  sealed_.store(true, std::memory_order_relaxed);
  auto kind = KVQ_TRY(r.peek());
  if (kind != Next::Map) return std::unexpected(r.wrong_type(fmt::format("dyn {}", name_)));
  KVQ_TRY(r.open());
  auto more = KVQ_TRY(r.next());
  if (!more) return std::unexpected(r.fail(Error(fmt::format("expected externally tagged dyn {}", name_))));
  auto key = KVQ_TRY(r.text_scalar());
  if (!key->is_text()) return std::unexpected(r.invalid_type(*key, "a string"));
  const std::string_view tag = key->as_text();
  // Must come before the lookup below: the first registration is still in tags_, so a duplicated
  // tag would be found there and accepted.
  if (std::find(duplicates_.begin(), duplicates_.end(), tag) != duplicates_.end())
    return std::unexpected(r.at(Error(fmt::format("non-unique tag of {}: {:?}", name_, tag)), *key));
  auto it = std::find(tags_.begin(), tags_.end(), tag);
  if (it == tags_.end()) {
    auto sorted = sorted_tags();
    return std::unexpected(r.at(errors::unknown_variant(utf8_lossy(tag), sorted.data(), sorted.size()), *key));
  }
  KVQ_TRY(r.map_value());
  return static_cast<std::size_t>(it - tags_.begin());
}

std::expected<void, Error> TagTable::finish(Reader& r) const {
  auto more = KVQ_TRY(r.next());
  if (more) return std::unexpected(r.fail(Error("trailing characters")));
  return r.close();
}

Value tagged(std::string_view tag, Value body) { return external(tag, std::move(body)); }

}  // namespace kvq::serial
