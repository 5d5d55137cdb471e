#include "kvq/serial/message_excerpt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <vector>

#include "kvq/base/debug_quote.hpp"
#include "kvq/base/utf8_char.hpp"

namespace kvq::serial {
namespace {

constexpr std::string_view kMask = "***";

// The number written by `count` hexadecimal digits (either case) at `at`, or -1.
long hex_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  unsigned value = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + count, value, 16);
  return error == std::errc() && end == first + count ? static_cast<long>(value) : -1;
}

// The bytes that an escape at the start of `text` stands for, and its own length.
struct Escape {
  char bytes[4] = {};
  std::size_t count = 0;   // bytes it stands for; 0 when `text` starts no escape
  std::size_t length = 0;  // of the escape itself
  std::string_view decoded() const { return {bytes, count}; }
};

void put_utf8(Escape& e, char32_t c) {
  if (c < 0x80) {
    e.bytes[e.count++] = static_cast<char>(c);
    return;
  }
  if (c < 0x800) {
    e.bytes[e.count++] = static_cast<char>(0xC0 | (c >> 6));
  } else {
    if (c < 0x10000) {
      e.bytes[e.count++] = static_cast<char>(0xE0 | (c >> 12));
    } else {
      e.bytes[e.count++] = static_cast<char>(0xF0 | (c >> 18));
      e.bytes[e.count++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    e.bytes[e.count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  e.bytes[e.count++] = static_cast<char>(0x80 | (c & 0x3F));
}

// %HH; a JSON escape: \" \\ \/ \b \f \n \r \t, \uXXXX (a surrogate pair as one
// character, a lone surrogate as no escape).
Escape escape_at(std::string_view text) {
  Escape e;
  if (text.size() >= 3 && text[0] == '%') {
    const long byte = hex_at(text, 1, 2);
    if (byte >= 0) {
      e.bytes[e.count++] = static_cast<char>(byte);
      e.length = 3;
    }
    return e;
  }
  if (text.size() < 2 || text[0] != '\\') return e;
  static constexpr std::string_view kShort = "\"\\/bfnrt", kMeaning = "\"\\/\b\f\n\r\t";
  if (const auto k = kShort.find(text[1]); k != std::string_view::npos) {
    e.bytes[e.count++] = kMeaning[k];
    e.length = 2;
    return e;
  }
  if (text[1] != 'u') return e;
  long code = hex_at(text, 2, 4);
  std::size_t length = 6;
  if (code >= 0xDC00 && code <= 0xDFFF) return e;
  if (code >= 0xD800 && code <= 0xDBFF) {
    const long low = text.size() >= 12 && text[6] == '\\' && text[7] == 'u' ? hex_at(text, 8, 4) : -1;
    if (low < 0xDC00 || low > 0xDFFF) return e;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    length = 12;
  }
  if (code < 0) return e;
  put_utf8(e, static_cast<char32_t>(code));
  e.length = length;
  return e;
}

// Where a writing of `secret` that starts at `from` in `text` ends, or npos. A '%' or
// '\' of the text that stands for the secret's next bytes is read as such; where the
// secret itself holds that '%' or '\' both readings are tried, the escape first. Both
// readings of such a character take one byte of the secret, so a place (text,
// secret) is met again by many paths through a credential full of them, and again by
// the searches from later starts: each place is tried once per search, and one from
// which a search found no writing (`dead_ends`, kept across the searches of one text)
// is not tried again, so the time grows with the places, where trying every path
// multiplied it with each such character.
std::size_t written_end(std::string_view text, std::size_t from, std::string_view secret,
                        std::unordered_set<std::size_t>& dead_ends) {
  struct Place {
    std::size_t t, s;
  };
  std::vector<Place> untried;    // the plain readings left for later
  std::vector<std::size_t> met;  // places this search marked, as t * (|secret| + 1) + s
  const auto first_visit = [&](Place p) {
    const std::size_t key = p.t * (secret.size() + 1) + p.s;
    if (!dead_ends.insert(key).second) return false;
    met.push_back(key);
    return true;
  };
  for (Place at{from, 0};;) {
    auto [t, s] = at;
    while (s < secret.size() && t < text.size()) {
      const char c = text[t];
      if (c == '%' || c == '\\') {
        const Escape e = escape_at(text.substr(t));
        if (e.count != 0 && secret.substr(s).starts_with(e.decoded())) {
          if (c == secret[s] && first_visit({t + 1, s + 1})) untried.push_back({t + 1, s + 1});
          if (c == secret[s] && !first_visit({t + e.length, s + e.count})) break;
          t += e.length;
          s += e.count;
          continue;
        }
      }
      if (c != secret[s]) break;
      ++t;
      ++s;
    }
    if (s == secret.size()) {
      for (const std::size_t key : met) dead_ends.erase(key);  // some were left untried
      return t;
    }
    if (untried.empty()) return std::string_view::npos;
    at = untried.back();
    untried.pop_back();
  }
}

bool word_byte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a word of the text goes on before `at`: a letter or digit written plainly that no
// escape ending there could read as another character.
bool word_goes_on_before(std::string_view text, std::size_t at) {
  if (at == 0 || !word_byte(static_cast<unsigned char>(text[at - 1]))) return false;
  if (at >= 2 && text[at - 2] == '\\' && std::string_view("bfnrt").find(text[at - 1]) != std::string_view::npos)
    return false;
  if (const long byte = at >= 3 && text[at - 3] == '%' ? hex_at(text, at - 2, 2) : -1;
      byte >= 0 && !word_byte(static_cast<unsigned char>(byte)))
    return false;
  if (const long code = at >= 6 && text[at - 6] == '\\' && text[at - 5] == 'u' ? hex_at(text, at - 4, 4) : -1;
      code >= 0 && (code >= 0x80 || !word_byte(static_cast<unsigned char>(code))))
    return false;
  return true;
}

bool host_byte(unsigned char c) { return word_byte(c) || c == '.' || c == '-' || c == '_' || c == ':'; }

// Where the host's name or address that starts at `from` in `text` ends: its bytes,
// each written plainly or escaped, within `Secrets::kMaxHostNameLength` bytes of the
// text.
std::size_t host_name_end(std::string_view text, std::size_t from) {
  const std::size_t limit = std::min(text.size(), from + Secrets::kMaxHostNameLength);
  std::size_t at = from;
  while (at < limit) {
    if (host_byte(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    const Escape e = escape_at(text.substr(at));
    if (e.count != 1 || !host_byte(static_cast<unsigned char>(e.bytes[0])) || at + e.length > limit) break;
    at += e.length;
  }
  return at;
}

// Whether the stretch from `from` to `end` of `text` lies within `before`, a host's
// name or address, then `after`.
bool within_host_phrase(std::string_view text, std::size_t from, std::size_t end, std::string_view before,
                        std::string_view after) {
  const std::size_t longest = before.size() + Secrets::kMaxHostNameLength + after.size();
  const std::size_t first = end > longest ? end - longest : 0;
  for (std::size_t at = text.find(before, first); at != std::string_view::npos && at <= from;
       at = text.find(before, at + 1)) {
    const std::size_t host = host_name_end(text, at + before.size());
    if (host + after.size() >= end && text.substr(host).starts_with(after)) return true;
  }
  return false;
}

}  // namespace

const Secrets& Secrets::none() {
  static const Secrets empty({});
  return empty;
}

Secrets::Secrets(std::vector<std::string> texts) : texts_(std::move(texts)) {
  std::erase_if(texts_, [](const std::string& t) { return t.empty(); });
}

Secrets::Secrets(std::vector<std::string> texts, AsWords words) : Secrets(std::move(texts)) {
  std::erase_if(words.kept, [](const std::string& t) { return t.empty(); });
  std::erase_if(words.kept_around_host, [](const HostPhrase& p) { return p.before.empty(); });
  words_ = std::move(words);
}

bool Secrets::masked(std::string_view text, std::size_t from, std::size_t end, std::string_view secret) const {
  if (!words_) return true;
  // A credential that begins or ends with a character other than a letter or digit
  // begins or ends a word there itself.
  if (word_byte(static_cast<unsigned char>(secret.front())) && word_goes_on_before(text, from)) return false;
  if (word_byte(static_cast<unsigned char>(secret.back())) && end < text.size() &&
      word_byte(static_cast<unsigned char>(text[end])))
    return false;
  // Looked for only around the occurrence, so that neither time nor memory grows with
  // the text beyond what its excerpt reads.
  const bool kept = std::ranges::any_of(words_->kept, [&](const std::string& phrase) {
    if (phrase.size() < end - from) return false;
    const std::size_t first = end >= phrase.size() ? end - phrase.size() : 0;
    const std::string_view around = text.substr(first, from + phrase.size() - first);
    return around.find(phrase) != std::string_view::npos;
  });
  return !kept && std::ranges::none_of(words_->kept_around_host, [&](const HostPhrase& phrase) {
    return within_host_phrase(text, from, end, phrase.before, phrase.after);
  });
}

std::size_t Secrets::match(std::string_view text) const {
  Memo memo;
  return match(text, 0, memo);
}

std::size_t Secrets::host_holding_a_credential(std::string_view text, std::size_t from) const {
  if (!words_) return 0;
  for (const HostPhrase& phrase : words_->kept_around_host) {
    if (from < phrase.before.size() || !text.substr(0, from).ends_with(phrase.before)) continue;
    const std::size_t end = host_name_end(text, from);
    if (end == from || !text.substr(end).starts_with(phrase.after)) continue;
    const std::string_view host = text.substr(from, end - from);
    for (const std::string& secret : texts_) {
      std::unordered_set<std::size_t> dead_ends;
      for (std::size_t at = 0; at < host.size(); ++at)
        if (written_end(host, at, secret, dead_ends) != std::string_view::npos) return host.size();
    }
  }
  return 0;
}

std::size_t Secrets::match(std::string_view text, std::size_t from, Memo& memo) const {
  if (const std::size_t host = host_holding_a_credential(text, from); host != 0) return host;
  memo.dead_ends.resize(texts_.size());
  std::size_t longest = 0;
  for (std::size_t k = 0; k < texts_.size(); ++k)
    if (const auto end = written_end(text, from, texts_[k], memo.dead_ends[k]);
        end != std::string_view::npos && masked(text, from, end, texts_[k]))
      longest = std::max(longest, end - from);
  return longest;
}

std::string truncation_note(std::size_t length) { return fmt::format("\u2026 (truncated; was {} bytes long)", length); }

Excerpt excerpt_of(std::string_view text, const Secrets& secrets, std::size_t limit) {
  Excerpt out;
  Secrets::Memo memo;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t secret = secrets.empty() ? 0 : secrets.match(text, i, memo);
    const std::size_t length = secret != 0 ? kMask.size() : utf8_char_at(text, i).length;
    if (out.text.size() + length > limit) {
      out.cut_from = text.size();
      break;
    }
    if (secret != 0) {
      out.text += kMask;
      i += secret;
    } else {
      out.text.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

namespace {

// The excerpt escaped by debug_escaped with `quote` and `kept`, between two `quote`
// characters when `enclose`, then the note when it was cut.
std::string shown(std::string_view text, const Secrets& secrets, std::size_t limit, char quote, std::string_view kept,
                  bool enclose) {
  const Excerpt e = excerpt_of(text, secrets, limit);
  std::string out = enclose ? debug_quote(e.text, quote) : debug_escaped(e.text, quote, kept);
  if (e.cut_from) out += truncation_note(*e.cut_from);
  return out;
}

}  // namespace

std::string truncate_for_message(std::string_view text, const Secrets& secrets, std::size_t limit) {
  // No quote encloses the excerpt, so none of its quotes can end one early.
  return shown(text, secrets, limit, '"', "\"", false);
}

std::string written_for_message(std::string_view text, const Secrets& secrets, std::size_t limit) {
  return shown(text, secrets, limit, '"', "\"\\\n", false);
}

std::string quoted_for_message(std::string_view text, const Secrets& secrets, std::size_t limit) {
  return shown(text, secrets, limit, '"', {}, true);
}

std::string enclosed_for_message(std::string_view text, const Secrets& secrets, char quote) {
  return shown(text, secrets, kMessageExcerptLimit, quote, {}, true);
}

}  // namespace kvq::serial
