#pragma once
// The bounded excerpt of an outside text (an HTTP body, a JSON answer) that error
// messages quote: at most `limit` bytes of whole characters, control characters
// other than tab and line feed shown as \u escapes, and a cut excerpt ended by
// "… (truncated; was N bytes long)".
#include <cstddef>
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

}  // namespace kvq::market_data
