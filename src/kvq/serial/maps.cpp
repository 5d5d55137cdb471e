#include "kvq/serial/codec.hpp"

namespace kvq::serial {

std::expected<void, Error> read_map_entries(
    const Value& v, ReadContext& cx, void* self,
    std::expected<void, Error> (*entry)(void* self, const Value& key, const Value& value, ReadContext& cx)) {
  if (v.is_map()) {
    for (std::size_t i = 0; i < v.member_count(); ++i)
      if (auto r = entry(self, v.key(i), v.member(i), cx); !r) return r;
    return {};
  }
  if (v.is_array()) {
    for (const Value& pair : v.items()) {
      auto kv = read_tuple(pair, cx, 2, "a tuple of size 2");
      if (!kv) return std::unexpected(std::move(kv.error()));
      if (auto r = entry(self, (*kv)[0], (*kv)[1], cx); !r) return r;
    }
    return {};
  }
  return std::unexpected(cx.invalid_type(v, "a map"));
}

}  // namespace kvq::serial
