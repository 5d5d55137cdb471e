#pragma once
// MessagePack bytes to and from the value model, and the one-pass reader.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/error.hpp"
#include "kvq/serial/nesting_limit.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

struct MsgpackReadOptions {
  // Entering a container or extension at this depth fails with "depth limit exceeded".
  std::uint32_t depth_limit = kNestingLimit;
};

// Reads MessagePack bytes front to back as the codecs ask for values. Errors
// carry no position. Each scalar keeps its marker byte (some errors name it);
// text that is not UTF-8 is kept with `valid_utf8 == false`.
class MsgpackReader final : public Reader {
 public:
  MsgpackReader(std::string_view bytes, MsgpackReadOptions options = {});

  std::expected<Next, Error> peek() override;
  std::expected<const Value*, Error> scalar() override;
  std::expected<Opened, Error> open() override;
  std::expected<bool, Error> next() override;
  std::expected<void, Error> close() override;
  std::expected<void, Error> close_fixed(std::size_t wanted) override;
  std::expected<void, Error> close_single() override;
  std::expected<Value, Error> value() override;
  // One whole value, as `read_msgpack` reads it: below a container at the root,
  // the values live in an arena the root owns (detail/value_arena.hpp).
  std::expected<Value, Error> document();
  std::expected<void, Error> skip() override;
  Error fail(Error e) override { return e; }
  Error fail_next(Error e) override { return e; }

  // Where the bytes after what was read start.
  std::size_t consumed() const { return static_cast<std::size_t>(p_ - begin_); }

 private:
  friend class MsgpackParse;
  struct Frame {
    std::uint64_t remaining;             // elements (maps: keys and values) still to read
    std::uint64_t length;                // as announced
    const unsigned char* bin = nullptr;  // a bin read as the array of its bytes
  };
  bool in_bin() const { return !frames_.empty() && frames_.back().bin != nullptr; }
  void took_one();

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  MsgpackReadOptions options_;
  std::uint32_t depth_ = 0;
  std::vector<Frame> frames_;
  Value current_;
};

// Reads one value from the start of `bytes`; bytes after it are ignored and their
// start is stored in `*consumed` when given. Each value keeps its marker byte.
// Texts that are not UTF-8 are kept with `valid_utf8 == false`.
std::expected<Value, Error> read_msgpack(std::string_view bytes, std::size_t* consumed = nullptr,
                                         MsgpackReadOptions options = {});

// Writes a value in the shortest forms: floats always float64, Object/Map as
// maps, Raw as text. Fails only for an integer outside the u64/i64 range.
std::expected<std::string, Error> write_msgpack(const Value& v);

// Name of a marker as "wrong msgpack marker {}" shows it: "FixStr(3)", "Bin8", "Reserved", ...
std::string msgpack_marker_name(std::uint8_t marker);

}  // namespace kvq::serial
