/*
 * Walks a document value recursively and reports text keys that occur more than once within the
 * same map. Each map is counted in full before its members are visited, so a warning can state the
 * total at the key's first place.
 */
#include "kvq/config/reading_warnings.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "kvq/config/nearest_name.hpp"

namespace kvq::config {
namespace {

std::string times_text(std::size_t count) { return count == 2 ? "twice" : fmt::format("{} times", count); }

void collect_repeats(const serial::Value& value, const std::string& path, std::vector<ReadingWarning>& found) {
  if (value.is_array()) {
    const auto items = value.items();
    for (std::size_t i = 0; i < items.size(); ++i) collect_repeats(items[i], fmt::format("{}[{}]", path, i), found);
    return;
  }
  const std::size_t members = value.member_count();
  // The counts belong to this map alone: the same key in two sibling maps is no repeat. For keys
  // a, b, a the count of a is 2, which gives one warning saying "twice".
  std::unordered_map<std::string_view, std::size_t> counts;
  for (std::size_t i = 0; i < members; ++i)
    if (value.key(i).is_text()) ++counts[value.key(i).as_text()];
  for (std::size_t i = 0; i < members; ++i) {
    const serial::Value& key = value.key(i);
    if (!key.is_text()) continue;
    const std::string field = path.empty() ? shown_name(key.as_text()) : path + "." + shown_name(key.as_text());
    // Told once, where the key is first written; later writes leave the count at 0.
    if (std::size_t& count = counts[key.as_text()]; count > 1) {
      found.push_back({field, fmt::format("expected each key once in a map: {} is given {}, and only the last "
                                          "value is kept",
                                          shown_name(key.as_text()), times_text(count))});
      count = 0;
    }
    // Every occurrence is searched, so repeats inside a value that a later one replaces are
    // reported too.
    collect_repeats(value.member(i), field, found);
  }
}

}  // namespace

std::vector<ReadingWarning> repeated_keys(const serial::Value& members) {
  std::vector<ReadingWarning> found;
  collect_repeats(members, "", found);
  return found;
}

}  // namespace kvq::config
