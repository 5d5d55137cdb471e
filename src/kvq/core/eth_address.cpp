#include "kvq/core/eth_address.hpp"

#include <array>
#include <cstring>

#include "kvq/base/panic.hpp"
#include "kvq/core/keccak.hpp"
#include "kvq/core/pattern.hpp"

namespace kvq::core {

namespace {
constexpr char kLowerHex[] = "0123456789abcdef";

// Digit values by byte; -1 for bytes that are not hexadecimal digits.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[c] = std::int8_t(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = std::int8_t(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = std::int8_t(c - 'A' + 10);
  return t;
}();

std::uint64_t load_u64(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t mix(std::uint64_t h) noexcept {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ULL;
  h ^= h >> 32;
  return h;
}
}  // namespace

std::size_t hash_bytes(const void* data, std::size_t size) noexcept {
  return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
}

std::string EthAddr::to_string() const {
  std::string out = "0x";
  out.reserve(42);
  for (std::uint8_t b : bytes_) {
    out.push_back(kLowerHex[b >> 4]);
    out.push_back(kLowerHex[b & 15]);
  }
  return out;
}

namespace {

std::string checksum_text(const EthAddr& address) {
  std::string out = address.to_string();
  const Keccak256Digest digest = keccak256(std::string_view(out).substr(2));
  for (std::size_t i = 0; i < 40; ++i) {
    const std::uint8_t nibble = (i % 2 == 0) ? digest[i / 2] >> 4 : digest[i / 2] & 15;
    char& c = out[2 + i];
    if (c >= 'a' && nibble >= 8) c = char(c - 32);
  }
  return out;
}

// The last few addresses checksummed on this thread. A failed transaction names its
// sender (and often the same wallet again) in its error texts, and a run's failures
// come from a handful of agents over and over: the hash costs thousands of
// instructions, finding the text here a few dozen.
class RecentChecksums {
 public:
  const std::string& text(const EthAddr& address) {
    for (const Entry& entry : entries_)
      if (entry.filled && entry.address == address) return entry.text;
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    entry = Entry{address, checksum_text(address), true};
    return entry.text;
  }

 private:
  struct Entry {
    EthAddr address;
    std::string text;
    bool filled = false;
  };
  std::array<Entry, 8> entries_{};
  std::size_t next_ = 0;
};

}  // namespace

std::string EthAddr::checksummed() const {
  thread_local RecentChecksums recent;
  return recent.text(*this);
}

std::string EthAddrParseError::to_string() const {
  return "The address " + std::string(text.as_str()) + " should be a valid crypto address (" +
         std::string(kEthAddressPattern.source) + ")";
}

std::expected<EthAddress, EthAddrParseError> EthAddress::from_str(std::string_view text) {
  if (!is_eth_address_text(text)) return std::unexpected(EthAddrParseError{ArcStr(text)});
  return EthAddress(ArcStr(text));
}

EthAddr EthAddress::to_bytes() const {
  const std::string_view t = as_str();
  if (t.size() != 42 || t[0] != '0' || t[1] != 'x') kvq::panic("internal error: invalid stored address");
  EthAddr::Bytes bytes{};
  for (std::size_t i = 0; i < 20; ++i) {
    // The table's -1 marks a byte that is no digit.
    const int hi = kHexValue[static_cast<unsigned char>(t[2 + 2 * i])];  // NOLINT(bugprone-signed-char-misuse)
    const int lo = kHexValue[static_cast<unsigned char>(t[3 + 2 * i])];  // NOLINT(bugprone-signed-char-misuse)
    if (hi < 0 || lo < 0) kvq::panic("internal error: invalid stored address");
    bytes[i] = std::uint8_t(hi << 4 | lo);
  }
  return EthAddr(bytes);
}

// Equal bytes are exactly equal digits up to letter case. Setting bit 0x20 lowers
// 'A'..'F' and leaves '0'..'9' and "0x" unchanged, so the 42 bytes are compared
// eight at a time without decoding.
bool EthAddress::eq(const EthAddress& other) const noexcept {
  const char* a = as_str().data();
  const char* b = other.as_str().data();
  constexpr std::uint64_t kLower = 0x2020202020202020ULL;
  std::uint64_t diff = 0;
  for (std::size_t i = 0; i < 40; i += 8) diff |= (load_u64(a + i) | kLower) ^ (load_u64(b + i) | kLower);
  diff |= std::uint64_t((a[40] | 0x20) ^ (b[40] | 0x20)) | std::uint64_t((a[41] | 0x20) ^ (b[41] | 0x20));
  return diff == 0;
}

std::size_t EthAddress::hash() const {
  const EthAddr::Bytes bytes = to_bytes().bytes();
  const char* p = reinterpret_cast<const char*>(bytes.data());
  std::uint32_t tail;
  std::memcpy(&tail, p + 16, sizeof tail);
  return mix(mix(load_u64(p) ^ 0x9e3779b97f4a7c15ULL) ^ load_u64(p + 8)) ^ mix(tail);
}

void EthAddress::validate_into(const PathProvider& parent, ValidationReport& report) const {
  check_pattern(kEthAddressPattern, as_str(), ChildPath(parent, std::size_t{0}), report);
}

}  // namespace kvq::core
