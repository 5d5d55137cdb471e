#include "kvq/base/try.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

Step read_map_entries(Reader& r, FunctionRef<Step(Reader&)> key, FunctionRef<Step(Reader&)> value) {
  auto kind = KVQ_TRY(r.peek());
  if (kind == Next::Map) {
    return read_members(r, "a map", [&](Reader& mr) -> Step {
      KVQ_TRY(key(mr));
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
