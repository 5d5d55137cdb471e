#include "kvq/market_data/transport/hosts_file.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "kvq/base/per_process.hpp"
#include "kvq/log/log.hpp"
#include "kvq/serial/message_excerpt.hpp"

namespace kvq::market_data {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view name) {
  std::string text(name);
  std::ranges::transform(text, text.begin(), ascii_lower);
  return text;
}

// What tells one version of a file from another.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  friend bool operator==(const FileVersion& a, const FileVersion& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
  }
};

FileVersion version_of(const struct stat& status) {
  return FileVersion{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

std::optional<FileVersion> version_of(const std::string& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return version_of(status);
}

// Closes a descriptor when it goes.
struct OpenFile {
  int fd;
  explicit OpenFile(int d) : fd(d) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// The text of the hosts file at `path` when it is a regular file, read without waiting
// for a writer (a named pipe in its place would hold the call for ever); nothing, with
// a warning naming it, when it is another kind of file; nothing when it cannot be read.
std::optional<std::string> regular_file_text(const std::string& path) {
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status{};
  if (file.fd < 0 || ::fstat(file.fd, &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode)) {
    KVQ_WARN("tessarul_io::hosts_file", "the hosts file {} is not a regular file: its names are passed over",
             serial::quoted_for_message(path, serial::Secrets::none()));
    return std::nullopt;
  }
  std::string text;
  char block[8192];
  for (;;) {
    const ssize_t n = ::read(file.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  return text;
}

// The names (lowered) one version of a hosts file gives.
struct HostsNames {
  FileVersion version;
  std::unordered_set<std::string> names;
};

// A separator of the file's fields, as the resolver tells it.
bool separates(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// An address as the resolver takes it from the file: what inet_pton reads, either family.
bool address_read(const std::string& field) {
  in6_addr address{};
  return ::inet_pton(AF_INET, field.c_str(), &address) == 1 || ::inet_pton(AF_INET6, field.c_str(), &address) == 1;
}

// "address name [alias …]", read up to a NUL byte or a '#'.
void add_line_names(std::string_view line, std::unordered_set<std::string>& names) {
  line = line.substr(0, line.find('\0'));
  line = line.substr(0, line.find('#'));
  bool address_seen = false;
  for (std::size_t at = 0;;) {
    while (at < line.size() && separates(line[at])) ++at;
    if (at == line.size()) return;
    std::size_t end = at;
    while (end < line.size() && !separates(line[end])) ++end;
    const std::string_view field = line.substr(at, end - at);
    at = end;
    if (address_seen)
      names.insert(lowered(field));
    else if (!address_read(std::string(field)))
      return;
    address_seen = true;
  }
}

std::shared_ptr<const HostsNames> read_names(const std::string& path, const FileVersion& version) {
  auto read = std::make_shared<HostsNames>();
  read->version = version;
  const std::string text = regular_file_text(path).value_or(std::string());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    add_line_names(std::string_view(text).substr(at, end - at), read->names);
    at = end + 1;
  }
  return read;
}

// The names of the hosts files read so far, by path.
struct HostsFiles {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const HostsNames>, std::less<>> by_path;
};

// The hosts files this process has read: made as the library is loaded, not at a first
// use that a fork could catch half done, and never destroyed, since a look-up thread
// may read it after the process began to exit.
constinit LifelongPerProcess<HostsFiles> hosts_files_of_process;

}  // namespace

bool same_host_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool hosts_file_lists(std::string_view name, std::string_view path) {
  const std::string file_path(path);
  const std::optional<FileVersion> version = version_of(file_path);
  if (!version) return false;
  HostsFiles& files = hosts_files_of_process.get();
  std::shared_ptr<const HostsNames> names;
  {
    const std::lock_guard lock(files.mutex);
    if (const auto at = files.by_path.find(file_path); at != files.by_path.end()) names = at->second;
  }
  if (names == nullptr || !(names->version == *version)) {
    // Read without the lock, so that callers of a file already read do not wait for it.
    names = read_names(file_path, *version);
    const std::lock_guard lock(files.mutex);
    files.by_path.insert_or_assign(file_path, names);
  }
  return names->names.contains(lowered(name));
}

}  // namespace kvq::market_data
