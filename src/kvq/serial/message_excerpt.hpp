#pragma once
// How error messages show a text that came from outside (a service's answer, a value
// of it): at most a bounded part of it, and never a credential the request carried.
//
// Every excerpt and every quoted value passes through excerpt_of, the one place where
// credentials are masked and texts cut: masking comes first, so a cut never shows the
// start of a credential. Whoever quotes outside text names the credentials to mask;
// a text that no request with credentials brought names `Secrets::none()`.
//
//   const Secrets sent({"k3y-S3CRET"});
//   truncate_for_message("key=k3y%2DS3CRET&x=1", sent);   // key=***&x=1
//   quoted_for_message(std::string(5000, '9'), Secrets::none());
//   // "999…9"… (truncated; was 5000 bytes long), 100 nines quoted
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kvq::serial {

// The bytes an excerpt or a quoted value keeps at most.
inline constexpr std::size_t kMessageExcerptLimit = 100;

// The bytes a server's whole message (a database's error with its detail and hint, a
// login's refusal, a notice) keeps at most in an error or a log line: every ordinary
// message whole, and no server's text of any length copied whole.
inline constexpr std::size_t kServerMessageLimit = 16 * 1024;

// The credentials a request carried, which no message may show. An answer that echoes
// the request may write them in several ways, so a credential is found written
// plainly, percent-encoded (a URL, a redirect's Location) or JSON-escaped (a string of
// a JSON text: \", \\, \/, \n, \u0041 …), each character in any of these forms, hex
// digits in either case.
class Secrets {
 public:
  // The empty set, for texts that no request with credentials brought: documents,
  // cache files, a database's rows.
  static const Secrets& none();
  // Empty texts are dropped.
  explicit Secrets(std::vector<std::string> texts);

  // Credentials masked as words, so that a short or common one (a connection's
  // password: `a`, `password`, the user's own name) leaves the text around it readable.
  // An occurrence is masked only where no word goes on across its ends: the character
  // beside an end that is a letter or digit is no ASCII letter or digit, or the text
  // ends there (`abc.` and `(abc)` are masked, `abcd` and `xabc` are not). Every other
  // character delimits, non-ASCII ones and escapes included, so that an unsure case is
  // masked: `%20`, `\n` or `\u0020` before an occurrence, `%61` after it. An
  // occurrence that lies within an occurrence of a `kept` phrase of the text (a
  // server's own words, a name it quotes as that name) stays as it is, and so does one
  // within a phrase of `kept_around_host`: its `before`, a host's name or address as a
  // server writes the client's (letters, digits, `.`, `-`, `_` and `:`, each plainly
  // or escaped, within `kMaxHostNameLength` bytes), then its `after`:
  // `'kvq'@'localhost'`. Such a phrase is kept only while its host part holds no
  // writing of a credential: a server that knows the password could otherwise show it
  // by naming it as the client's host, so a host part that is or holds one is masked
  // whole (`'kvq'@'***'` for `'kvq'@'xS3cretPw'`), whatever the host really is.
  struct HostPhrase {
    std::string before, after;
  };
  struct AsWords {
    std::vector<std::string> kept;
    std::vector<HostPhrase> kept_around_host = {};
  };
  static constexpr std::size_t kMaxHostNameLength = 255;
  Secrets(std::vector<std::string> texts, AsWords words);

  bool empty() const { return texts_.empty(); }
  // The length of the stretch at the start of `text` that is masked: a host part of a
  // `kept_around_host` phrase that holds a credential, else the longest stretch that
  // writes one, in any of its forms; 0 when none starts there.
  std::size_t match(std::string_view text) const;

  // What the searches through one text learn for its later starts: for each
  // credential, the places from which no writing of it goes on.
  class Memo {
    friend class Secrets;
    std::vector<std::unordered_set<std::size_t>> dead_ends;
  };
  // The same for the stretch starting at `from` in `text`, for a caller that searches
  // one text start after start with one `memo`.
  std::size_t match(std::string_view text, std::size_t from, Memo& memo) const;

 private:
  // The length of the host part of a `kept_around_host` phrase that starts at `from`
  // and holds a writing of a credential; 0 when none does.
  std::size_t host_holding_a_credential(std::string_view text, std::size_t from) const;
  // Whether a writing of `secret` from `from` to `end` of `text` is masked.
  bool masked(std::string_view text, std::size_t from, std::size_t end, std::string_view secret) const;

  std::vector<std::string> texts_;
  std::optional<AsWords> words_;
};

struct Excerpt {
  std::string text;                     // what may be shown
  std::optional<std::size_t> cut_from;  // the byte length of the whole text, when cut
};

// The text as a message may show it before it is escaped: each credential of `secrets`
// written as "***", then cut before the first character (a mask counting three bytes)
// that would take the excerpt past `limit` bytes. A byte that starts no valid UTF-8
// sequence counts as one character of its own.
Excerpt excerpt_of(std::string_view text, const Secrets& secrets, std::size_t limit);

// "… (truncated; was {length} bytes long)", the note after a cut excerpt.
std::string truncation_note(std::size_t length);

// The bounded excerpt of an outside text that a message shows without quotes (an HTTP
// body, a GraphQL error's message and path, a database's message): cut as a quoted
// value is, escaped as a quoted value's text is (\\ \n \r \u{1b} \u{202e} \u{2028}
// \x{ff} …, see debug_escaped) but for its double quotes, which no quote encloses: no
// server can start a line of its own, move the cursor or reverse the text after it; a
// cut one is ended by the note.
std::string truncate_for_message(std::string_view text, const Secrets& secrets,
                                 std::size_t limit = kMessageExcerptLimit);

// The same for a text this system wrote around outside texts it escaped itself (an
// answer written back as JSON, a decoder's message): its quotes, backslashes and line
// feeds are its own syntax and stand as they are; whatever else a quoted value escapes
// (U+202E, U+2028, C1 controls …) is escaped.
std::string written_for_message(std::string_view text, const Secrets& secrets,
                                std::size_t limit = kMessageExcerptLimit);

// A value from outside quoted in an error text: `"{text}"` with the quote, backslashes
// and control characters escaped as debug_quote escapes them (\" \\ \r \u{1b} …), so no
// value can end its quote early or rewrite the message on a terminal; the note follows
// the closing quote when it was cut: "9999…9"… (truncated; was 5000000 bytes long).
// The cut counts the value's own bytes, before they are escaped.
std::string quoted_for_message(std::string_view text, const Secrets& secrets, std::size_t limit = kMessageExcerptLimit);

// The same between two `quote` characters, that quote escaped: `string "{text}"` in a
// decoder's text, `'{text}'` in a decimal's.
std::string enclosed_for_message(std::string_view text, const Secrets& secrets, char quote);

}  // namespace kvq::serial
