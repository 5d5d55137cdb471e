/*
 * Finds the name a misspelt text most likely meant and renders names for error messages. The
 * suggestion functions all rest on `nearest_name`, which ranks candidates by edit distance and
 * drops the distant ones. `shown_name` decides whether a text can appear bare, and the document
 * search uses the same test to pick which names may be offered.
 */
#include "kvq/config/nearest_name.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <vector>

#include "kvq/serial/error.hpp"
#include "kvq/serial/message_excerpt.hpp"

namespace kvq::config {
namespace {

// The casts matter: `std::tolower` is undefined for negative values, which a plain `char` holds
// for non-ASCII bytes where it is signed.
bool same_letter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool name_char(char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

// Levenshtein distance over one row; names in documents are short.
std::size_t edits_between(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  // Before each pass `row[j]` is the distance from the first i-1 characters of `a` to the first j
  // of `b`; `diagonal` keeps the previous pass's `row[j - 1]`, which has already been overwritten.
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same_letter(a[i - 1], b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<std::string_view> nearest_name(std::string_view written, std::span<const std::string_view> candidates) {
  std::optional<std::string_view> best;
  std::size_t best_edits = 0;
  for (std::string_view candidate : candidates) {
    const std::size_t edits = edits_between(written, candidate);
    // Integer form of the one-third limit. For `weth_usd`, `weth_usdc` needs 1 edit (3 <= 9) and
    // `wbtc_usdc` needs 3 (9 <= 9), so both pass and the smaller distance wins.
    if (3 * edits > std::max(written.size(), candidate.size())) continue;
    // The strict comparison keeps the earlier candidate on a tie, so callers' ordering decides.
    if (!best || edits < best_edits) {
      best = candidate;
      best_edits = edits;
    }
  }
  return best;
}

std::string choices_text(std::span<const std::string_view> candidates) {
  if (candidates.empty()) return "none";
  return serial::errors::one_of(candidates.data(), candidates.size());
}

std::string did_you_mean(std::string_view written, std::span<const std::string_view> candidates) {
  const auto nearest = nearest_name(written, candidates);
  return nearest ? fmt::format(" (did you mean `{}`?)", *nearest) : std::string();
}

std::string shown_name(std::string_view written) {
  if (!written.empty() && written.size() <= serial::kMessageExcerptLimit && std::ranges::all_of(written, name_char))
    return std::string(written);
  return serial::quoted_for_message(written, serial::Secrets::none());
}

std::string did_you_mean_name(std::string_view written, std::span<const std::string_view> names) {
  if (written.empty() || written.size() > serial::kMessageExcerptLimit) return {};
  return did_you_mean(written, names);
}

namespace {

void collect_names(const serial::Value& value, std::string_view key, std::vector<std::string_view>& names) {
  if (value.is_array()) {
    for (const serial::Value& item : value.items()) collect_names(item, key, names);
    return;
  }
  for (std::size_t i = 0; i < value.member_count(); ++i) {
    const serial::Value& member = value.member(i);
    const bool named = value.key(i).is_text() && value.key(i).as_text() == key && member.is_text();
    // A text that `shown_name` returns unaltered is a bare name; empty, overlong or oddly spelt
    // texts fail this test.
    if (named && shown_name(member.as_text()) == member.as_text() &&
        std::ranges::find(names, member.as_text()) == names.end())
      names.push_back(member.as_text());
    collect_names(member, key, names);
  }
}

}  // namespace

// The result views text held by `value`, which must outlive it.
std::vector<std::string_view> names_written_under(const serial::Value& value, std::string_view key) {
  std::vector<std::string_view> names;
  collect_names(value, key, names);
  return names;
}

}  // namespace kvq::config
