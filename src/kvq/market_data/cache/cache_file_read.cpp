#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "kvq/core/siphash.hpp"
#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/file_io.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

// The decimal number at the start of `text`, and the text after it.
std::optional<std::pair<std::uint64_t, std::string_view>> leading_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return std::pair{value, text.substr(static_cast<std::size_t>(end - text.data()))};
}

// The size line 2 states and what follows it, when line 2 is in the writer's form.
std::optional<std::pair<std::uint64_t, std::string_view>> stated_size(std::string_view stated) {
  if (!stated.starts_with("count=")) return std::nullopt;
  const auto count = leading_number(stated.substr(6));
  if (!count || !count->second.starts_with(", size=")) return std::nullopt;
  return leading_number(count->second.substr(7));
}

// Reads onto `out` until `enough(out)` holds or the file ends; the system's error
// text on failure. A cancelled task stops between two chunks ("the task was
// cancelled"): its caller no longer waits for the entry.
template <class Enough>
std::expected<void, std::string> read_until(int fd, std::string& out, Enough enough) {
  std::array<char, 65536> chunk{};
  while (!enough(out)) {
    if (current_task_cancelled()) return std::unexpected(std::string(TaskCancelled().what()));
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) return {};
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return {};
}

// The entry in the open file of `size` bytes. The header comes first, and the payload
// is read only when the size it states is the size the file holds: a file far larger
// than its entry costs no more than its header. The size known beforehand bounds what
// is read: a file that grows while it is read is cut there, and the entry's own
// checks refuse it.
std::expected<CacheFilePayload, ErrorChain> read_entry(int fd, std::size_t size, std::string_view call_text) {
  const auto past_size = [&](const std::string& in) { return in.size() > size; };
  std::size_t scanned = 0, line_feeds = 0;
  const auto header_in = [&](const std::string& in) {
    line_feeds +=
        static_cast<std::size_t>(std::count(in.begin() + static_cast<std::ptrdiff_t>(scanned), in.end(), '\n'));
    scanned = in.size();
    return line_feeds >= 3 || past_size(in);
  };
  std::string head;
  if (auto read = read_until(fd, head, header_in); !read) return std::unexpected(ErrorChain(std::move(read.error())));
  auto file = parse_cache_header(call_text, std::move(head));
  if (!file) return file;
  file->payload_size = size - std::min(size, file->start);
  if (const auto stated = stated_size(file->stated); stated && stated->first != file->payload_size) return file;
  file->file.reserve(size);
  if (auto read = read_until(fd, file->file, past_size); !read)
    return std::unexpected(ErrorChain(std::move(read.error())));
  file->payload_size = file->payload().size();
  return file;
}

ErrorChain invalid_header() { return ErrorChain("Invalid header from cache file"); }

// Before the reader's text of a file that could not be opened because its folder does
// not exist: the folder, which is most often a cache folder written wrong (the file's
// text alone reads as one entry missing from it); empty otherwise.
std::string missing_folder_text(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code failed;
  if (folder.empty() || std::filesystem::exists(folder, failed) || failed) return {};
  if (folder.is_absolute()) return fmt::format("the cache folder '{}' does not exist: ", folder.string());
  const std::filesystem::path here = std::filesystem::current_path(failed);
  return fmt::format("the cache folder '{}' does not exist{}: ", folder.string(),
                     failed ? std::string() : fmt::format(" in the working folder '{}'", here.string()));
}

}  // namespace

std::string cache_file_cause(std::string_view path) { return fmt::format("file '{}'", path); }

ErrorChain cache_entry_out_of_memory(std::string_view call_text, std::string_view path) {
  return ErrorChain(fmt::format("Error reading cache file '{}': {} {}", path, os_error_text(ENOMEM), call_text));
}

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
  const auto refused = [&](std::string_view why, std::string_view before = {}) {
    return std::unexpected(
        ErrorChain(fmt::format("{}Error reading cache file '{}': {} {}", before, path, why, call_text)));
  };
  int fd = -1;
  do {
    // Without blocking: opening a FIFO for reading would wait for a writer.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg, hicpp-vararg)
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    return refused(os_error_text(err), err == ENOENT ? missing_folder_text(path) : std::string());
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return refused(os_error_text(err));
  }
  if (S_ISDIR(info.st_mode)) {  // opens, but reading fails with the system's text alone
    ::close(fd);
    return std::unexpected(ErrorChain(os_error_text(EISDIR)).caused_by(cache_file_cause(path)));
  }
  // Only a regular file of a size an entry can have: a FIFO, a device or a link to
  // one would block or never end.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return refused("not a regular file");
  }
  if (static_cast<std::uint64_t>(info.st_size) > kLargestCacheEntry) {
    ::close(fd);
    return refused(fmt::format("larger than the largest cache entry ({} bytes)", kLargestCacheEntry));
  }
  auto file = read_entry(fd, static_cast<std::size_t>(info.st_size), call_text);
  ::close(fd);
  if (!file) return std::unexpected(std::move(file.error()).caused_by(cache_file_cause(path)));
  return file;
}

std::expected<CacheFilePayload, ErrorChain> parse_cache_header(std::string_view call_text, std::string bytes) {
  CacheFilePayload file;
  file.file = std::move(bytes);
  const std::string_view all(file.file);
  const auto line1 = next_line(all);
  if (!line1) return std::unexpected(invalid_header());
  if (line1->first != call_text) return std::unexpected(ErrorChain("Inconsistent function call from cache file"));
  std::size_t at = line1->second;
  if (auto line2 = next_line(all.substr(at))) {  // checked against the payload later
    at += line2->second;
    file.stated = std::move(line2->first);
  }
  const auto line3 = next_line(all.substr(at));
  if (!line3) return std::unexpected(invalid_header());
  auto format = parse_data_delimiter(line3->first);
  if (!format) return std::unexpected(std::move(format.error()));
  file.start = at + line3->second;
  file.format = *format;
  file.payload_size = file.payload().size();
  return file;
}

std::string cache_entry_statement(std::uint64_t count, std::string_view payload) {
  return fmt::format("count={}, size={}, digest=sip13:{:016X}", count, payload.size(), core::siphash13(payload));
}

std::optional<ErrorChain> check_cache_entry(const CacheFilePayload& file, std::string_view path) {
  const auto corrupt = [&](std::string_view why) {
    return ErrorChain(fmt::format("corrupt cache entry '{}': {}", path, why));
  };
  const auto size = stated_size(file.stated);
  if (!size) return std::nullopt;
  if (size->first != file.payload_size)
    return corrupt(fmt::format("it states {} payload bytes and holds {}", size->first, file.payload_size));
  const std::string_view rest = size->second;
  if (rest.empty()) return std::nullopt;  // written before entries carried a digest
  constexpr std::string_view kDigest = ", digest=sip13:";
  if (!rest.starts_with(kDigest) || rest.size() != kDigest.size() + 16)
    return corrupt("its digest is not in the written form");
  if (rest.substr(kDigest.size()) != fmt::format("{:016X}", core::siphash13(file.payload())))
    return corrupt("its payload does not match its digest");
  return std::nullopt;
}

namespace detail {
std::optional<ErrorChain> json_payload_utf8_error(std::string_view payload) {
  if (serial::is_ascii(payload)) return std::nullopt;
  if (auto bad = serial::utf8_error(payload)) return ErrorChain(std::move(*bad));
  return std::nullopt;
}
}  // namespace detail

}  // namespace kvq::market_data
