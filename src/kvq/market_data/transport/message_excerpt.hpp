#pragma once
// The bounded excerpt of an outside text (an HTTP body, a JSON answer) that error
// messages quote: at most `limit` bytes of whole characters, control characters
// other than tab and line feed shown as \u escapes, and a cut excerpt ended by
// "… (truncated; was N bytes long)". Credentials this process sent that come back
// in an answer (a server echoing the request) are shown as "***".
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kvq::market_data {

// Every caller passes this limit.
inline constexpr std::size_t kMessageExcerptLimit = 100;

// Before each character, if the bytes written so far plus the character's own
// UTF-8 length exceed `limit`, the note is appended and the walk stops; an escape
// (six bytes for one) may so carry the excerpt up to five bytes past the limit.
// `text` is expected to be UTF-8; a byte that starts no valid sequence counts as one
// character of its own.
std::string truncate_for_message(std::string_view text, std::size_t limit = kMessageExcerptLimit);
// The same excerpt with every occurrence of a text of `masked` written as "***" (three
// bytes, counted against the limit like any character); where two start at one
// place, the longer one is masked. The note states the length of `text` itself.
std::string truncate_for_message(std::string_view text, std::span<const std::string> masked,
                                 std::size_t limit = kMessageExcerptLimit);

// A value from outside quoted in an error text: `"{text}"` with debug escapes (as
// fmt's {:?} writes it); a text longer than `limit` bytes is quoted up to its last
// whole character within them, the note following the closing quote:
// "9999…9"… (truncated; was 5000000 bytes long).
std::string quoted_for_message(std::string_view text, std::size_t limit = kMessageExcerptLimit);

}  // namespace kvq::market_data
