#pragma once
// MessagePack bytes to and from the value model.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

struct MsgpackReadOptions {
  // Entering a container or extension at this depth fails with "depth limit exceeded".
  std::uint32_t depth_limit = 1024;
};

// Reads one value from the start of `bytes`; bytes after it are ignored and their
// start is stored in `*consumed` when given. Each value keeps its marker byte and
// byte offset. Texts that are not UTF-8 are kept with `valid_utf8 == false`.
std::expected<Value, Error> read_msgpack(std::string_view bytes, std::size_t* consumed = nullptr,
                                         MsgpackReadOptions options = {});

// Writes a value in the shortest forms: floats always float64, Object/Map as
// maps, Raw as text. Fails only for an integer outside the u64/i64 range.
std::expected<std::string, Error> write_msgpack(const Value& v);

// Name of a marker as "wrong msgpack marker {}" shows it: "FixStr(3)", "Bin8", "Reserved", ...
std::string msgpack_marker_name(std::uint8_t marker);

}  // namespace kvq::serial
