#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/file_io.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_all(int fd) {
  std::string out;
  struct stat info{};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) return out;
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

ErrorChain invalid_header() { return ErrorChain("Invalid header from cache file"); }

}  // namespace

std::optional<std::pair<std::string, std::size_t>> next_line(std::string_view rest) {
  const auto end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const auto text = rest.substr(0, end);
  if (!serial::is_ascii(text) && serial::utf8_error(text)) return std::nullopt;
  return std::pair{std::string(text), end + 1};
}

std::expected<CacheFormat, ErrorChain> parse_data_delimiter(std::string_view line) {
  if (line.size() < 10 || !line.starts_with("__DATA(") || !line.ends_with(")__")) {
    return std::unexpected(ErrorChain("Invalid DATA delimiter"));
  }
  if (auto format = cache_format_from_text(line.substr(7, line.size() - 10))) return *format;
  return std::unexpected(ErrorChain("Invalid DATA format: Matching variant not found"));
}

std::expected<CacheFilePayload, ErrorChain> read_cache_header(std::string_view call_text, const std::string& path) {
  int fd = -1;
  do {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg, hicpp-vararg)
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(
        ErrorChain(fmt::format("Error reading cache file '{}': {} {}", path, os_error_text(errno), call_text)));
  }
  auto bytes = read_all(fd);
  ::close(fd);
  if (!bytes) return std::unexpected(ErrorChain(std::move(bytes.error())));
  return parse_cache_header(call_text, std::move(*bytes));
}

std::expected<CacheFilePayload, ErrorChain> parse_cache_header(std::string_view call_text, std::string bytes) {
  CacheFilePayload file{std::move(bytes)};
  const std::string_view all(file.file);
  const auto line1 = next_line(all);
  if (!line1) return std::unexpected(invalid_header());
  if (line1->first != call_text) return std::unexpected(ErrorChain("Inconsistent function call from cache file"));
  std::size_t at = line1->second;
  if (const auto line2 = next_line(all.substr(at))) at += line2->second;  // never looked at
  const auto line3 = next_line(all.substr(at));
  if (!line3) return std::unexpected(invalid_header());
  auto format = parse_data_delimiter(line3->first);
  if (!format) return std::unexpected(std::move(format.error()));
  file.start = at + line3->second;
  file.format = *format;
  return file;
}

namespace detail {
std::optional<ErrorChain> json_payload_utf8_error(std::string_view payload) {
  if (serial::is_ascii(payload)) return std::nullopt;
  if (auto bad = serial::utf8_error(payload)) return ErrorChain(std::move(*bad));
  return std::nullopt;
}
}  // namespace detail

}  // namespace kvq::market_data
