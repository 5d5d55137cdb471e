/*
 * Reads a map from either of two shapes, a map proper or a sequence of [key, value] pairs, which
 * is how the JSON writer writes maps with keys that are not text. Errors can be given the key they
 * occurred under.
 */
#include <fmt/format.h>

#include <string>

#include "kvq/base/try.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

Error within_map_key(Error e, const Value& key) {
  switch (key.kind()) {
    case Kind::Text: return std::move(e).within_key(key.as_text());
    case Kind::UInt: return std::move(e).within_key(fmt::format("{}", key.as_uint()));
    // Keys of other kinds leave the error as it came, with no key added.
    default: return e;
  }
}

Step read_map_entries(Reader& r, FunctionRef<Step(Reader&)> key, FunctionRef<Step(Reader&)> value) {
  auto kind = KVQ_TRY(r.peek());
  if (kind == Next::Map) {
    return read_members(r, "a map", [&](Reader& mr) -> Step {
      if (auto read = key(mr); !read) {
        // The refused key is the place: its text, when it wrote one.
        if (!read.error().written()) return read;
        // Copied first, because the next line moves the error it is read from.
        const std::string written = *read.error().written();
        return std::unexpected(std::move(read.error()).within_key(written));
      }
      // Has to run after the key is read and before the value callback.
      KVQ_TRY(mr.map_value());
      return value(mr);
    });
  }
  if (kind == Next::Seq) {
    return read_seq(r, "a map", [&](Reader& pr) {
      return read_fixed(pr, "a tuple of size 2", "a tuple of size 2", 2,
                        [&](Reader& er, std::size_t i) { return i == 0 ? key(er) : value(er); });
    });
  }
  return std::unexpected(r.wrong_type("a map"));
}

}  // namespace kvq::serial
