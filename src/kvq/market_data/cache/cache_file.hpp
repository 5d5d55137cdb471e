#pragma once
// Cache files: three header lines (the call text, "count=0, size=N, digest=sip13:D",
// the delimiter "__DATA(JSON)__" or "__DATA(MessagePack)__") and the result as one
// payload. An entry proves itself: the stated size and the digest (SipHash-1-3 of the
// payload, 16 hexadecimal digits) must match the payload; entries written before the
// digest existed state only their size and still read. Only a regular file no larger
// than `kLargestCacheEntry` is read, and past its header only when its size is the
// one the header states.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/cache/cache_settings.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::market_data {

// The UTF-8 text before the first line feed and the bytes it takes with the line
// feed; none when there is no line feed or the text is not UTF-8.
std::optional<std::pair<std::string, std::size_t>> next_line(std::string_view rest);

// "Invalid DATA delimiter", or "Invalid DATA format: Matching variant not found".
std::expected<CacheFormat, ErrorChain> parse_data_delimiter(std::string_view line);

// The largest cache file the reader takes.
inline constexpr std::uint64_t kLargestCacheEntry = 4ull << 30;

// A cache file whose header checked out: the whole file and where its payload starts.
// A file whose size does not match the size its header states is not read past the
// header: `payload_size` then tells what the file holds, for the entry's check to
// refuse it.
struct CacheFilePayload {
  std::string file;
  std::size_t start = 0;
  CacheFormat format = CacheFormat::MessagePack;
  std::string stated;            // line 2, the stated count, size and digest
  std::size_t payload_size = 0;  // the payload's bytes in the file
  std::string_view payload() const { return std::string_view(file).substr(start); }
};

// Line 2 as the writer states it: "count=0, size=N, digest=sip13:XXXXXXXXXXXXXXXX".
std::string cache_entry_statement(std::uint64_t count, std::string_view payload);

// Why a cache file gave no result. `corrupt`: the entry failed its own checks (stated
// size or digest), so it is no record of any answer.
struct CacheReadFailure {
  ErrorChain error;
  bool corrupt = false;
};

// Refuses a payload that does not match the size or digest line 2 states ("corrupt
// cache entry '{path}': ..."). A line 2 that is not in the writer's form is not checked.
std::optional<ErrorChain> check_cache_entry(const CacheFilePayload& file, std::string_view path);

// "file '{path}'": the cause beneath a reading failure whose text does not name the
// file ("Invalid header from cache file", the system's "Is a directory (os error 21)",
// a payload that does not decode).
std::string cache_file_cause(std::string_view path);

// Reads the file at `path` and checks its header against `call_text`.
std::expected<CacheFilePayload, ErrorChain> read_cache_header(std::string_view call_text, const std::string& path);
// The header check alone, over a file's bytes.
std::expected<CacheFilePayload, ErrorChain> parse_cache_header(std::string_view call_text, std::string bytes);

// How deeply a payload may nest, in either format: a container (or MessagePack
// extension) opened at this depth is refused. MessagePack entries have always been
// read this deep; JSON entries are read as deep, so that a result replays from either
// format, and the writer refuses a result nested deeper, so that nothing is recorded
// that cannot be read back.
inline constexpr std::uint32_t kCachePayloadNestingLimit = 1024;

// "containers nested more than 1023 levels deep" when `payload` nests too deep for
// the reader.
std::optional<serial::Error> cache_payload_nesting_error(const serial::Value& payload);

// The result from a payload nested within `kCachePayloadNestingLimit`: MessagePack
// (trailing bytes ignored) or UTF-8 JSON followed by white space only.
template <class T>
std::expected<T, ErrorChain> decode_cache_payload(CacheFormat format, std::string_view payload);

// "Error reading cache file '{path}': Cannot allocate memory (os error 12) {call}":
// reading or decoding the entry ran out of memory.
ErrorChain cache_entry_out_of_memory(std::string_view call_text, std::string_view path);

// Header check, the entry's own checks and decoding.
template <class T>
std::expected<T, CacheReadFailure> read_cache_entry(std::string_view call_text, const std::string& path) {
  try {
    auto file = read_cache_header(call_text, path);
    if (!file) return std::unexpected(CacheReadFailure{std::move(file.error())});
    if (auto corrupt = check_cache_entry(*file, path))
      return std::unexpected(CacheReadFailure{std::move(*corrupt), true});
    auto value = decode_cache_payload<T>(file->format, file->payload());
    if (!value) return std::unexpected(CacheReadFailure{std::move(value.error()).caused_by(cache_file_cause(path))});
    return std::move(*value);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CacheReadFailure{cache_entry_out_of_memory(call_text, path)});
  }
}

// The same, any failure as an error (a miss for the cached call).
template <class T>
std::expected<T, ErrorChain> read_cache_file(std::string_view call_text, const std::string& path) {
  auto value = read_cache_entry<T>(call_text, path);
  if (!value) return std::unexpected(std::move(value.error().error));
  return std::move(*value);
}

// The payload of `value`: rows as positional arrays in MessagePack, or JSON indented
// by two blanks; a value the reader would refuse as nested too deeply is refused.
template <class T>
std::expected<std::string, serial::Error> encode_cache_payload(const T& value, CacheFormat format) {
  const bool msgpack = format == CacheFormat::MessagePack;
  const serial::Value written =
      msgpack ? serial::write_value(value, serial::WriteContext{serial::RecordForm::FieldArray, false})
              : serial::write_value(value, serial::WriteContext{});
  if (auto too_deep = cache_payload_nesting_error(written)) return std::unexpected(std::move(*too_deep));
  return msgpack ? serial::write_msgpack(written) : serial::write_json(written, serial::JsonStyle::Pretty);
}

// Whether a write may take the place of an entry already there.
enum class CacheWriteMode : std::uint8_t {
  KeepExisting,  // the first writer's entry stays (concurrent writers of one call)
  Replace,       // the new entry replaces the old one atomically
};

// Stores an encoded payload (or its encoding failure) at `path`, creating the folders
// it lies in when they are missing. A failure names the call and the file: "Error
// opening file for {call} in '{path}': {kind}" or "Error serializing data for {call}
// in '{path}': {reason}". An entry kept under `KeepExisting` is no failure.
std::expected<void, ErrorChain> store_cache_bytes(std::string_view call_text, const std::string& path,
                                                  std::uint64_t count,
                                                  const std::expected<std::string, serial::Error>& payload,
                                                  CacheFormat format, CacheWriteMode mode);

template <class T>
std::expected<void, ErrorChain> store_cache_file(std::string_view call_text, const std::string& path,
                                                 std::uint64_t count, const T& value, CacheFormat format,
                                                 CacheWriteMode mode) {
  return store_cache_bytes(call_text, path, count, encode_cache_payload(value, format), format, mode);
}

// The same as a best-effort write: a failure is an error event, never the caller's
// concern.
void write_cache_bytes(std::string_view call_text, const std::string& path, std::uint64_t count,
                       const std::expected<std::string, serial::Error>& payload, CacheFormat format,
                       CacheWriteMode mode = CacheWriteMode::KeepExisting);

template <class T>
void write_cache_file(std::string_view call_text, const std::string& path, std::uint64_t count, const T& value,
                      CacheFormat format, CacheWriteMode mode = CacheWriteMode::KeepExisting) {
  write_cache_bytes(call_text, path, count, encode_cache_payload(value, format), format, mode);
}

// ---- implementation ----

namespace detail {
std::optional<ErrorChain> json_payload_utf8_error(std::string_view payload);
}  // namespace detail

template <class T>
std::expected<T, ErrorChain> decode_cache_payload(CacheFormat format, std::string_view payload) {
  auto decoded = [&]() -> std::expected<T, serial::Error> {
    if (format == CacheFormat::MessagePack)
      return serial::from_msgpack<T>(payload, {.depth_limit = kCachePayloadNestingLimit});
    return serial::from_json<T>(payload, {.depth_limit = kCachePayloadNestingLimit});
  };
  if (format == CacheFormat::JSON) {
    if (auto bad = detail::json_payload_utf8_error(payload)) return std::unexpected(std::move(*bad));
  }
  auto value = decoded();
  if (!value) return std::unexpected(ErrorChain(value.error().text()));
  return std::move(*value);
}

}  // namespace kvq::market_data
