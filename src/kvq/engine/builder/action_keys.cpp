#include "kvq/engine/builder/action_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kvq/config/nearest_name.hpp"

namespace kvq::engine {
namespace {

constexpr std::array<std::string_view, 4> kActionFields = {"action_name", "protocol_id", "condition",
                                                           "custom_variables"};
constexpr std::array<std::string_view, 6> kActionKeys = {"action_name",      "protocol_id", "condition",
                                                         "custom_variables", "name",        "args"};

// The action's own field at most one edit from `key` (letter case aside), if any.
std::optional<std::string_view> slipped_field(std::string_view key) {
  const auto near = std::ranges::find_if(
      kActionFields, [&](std::string_view field) { return config::edits_between(key, field) <= 1; });
  return near == kActionFields.end() ? std::nullopt : std::optional(*near);
}

// Where a key beside the payload's `name` and `args` was most likely meant: among the
// action's arguments when the judge names it one, else the nearest key of the action.
std::string key_hint(const serial::Value& payload, std::string_view key, const sim::ActionJudge* judge) {
  const serial::Value* name = payload.find("name");
  if (judge != nullptr && name != nullptr && name->is_text()) {
    const std::vector<std::string_view> arguments = judge->action_arguments(name->as_text());
    if (std::ranges::find(arguments, key) != arguments.end())
      return fmt::format(" (did you mean it under `args`, as args.{}?)", key);
  }
  return config::did_you_mean(key, kActionKeys);
}

// On a protocol with no judge (a Python protocol), whose arguments only its code knows.
std::string dropped_message(std::string_view key) {
  const std::string shown = config::shown_name(key);
  if (const auto meant = slipped_field(key))
    return fmt::format(
        "{} is not the action's field `{}`: the protocol is given only the action's name and args, so it is dropped, "
        "and the action runs as if no {} were written (did you mean `{}`?)",
        shown, *meant, *meant, *meant);
  return fmt::format(
      "the protocol is given only the action's name and args, so {} is dropped: expected {}{} (a key the "
      "protocol is to read goes under `args`)",
      shown, config::choices_text(kActionKeys), config::did_you_mean(key, kActionKeys));
}

}  // namespace

void warn_of_keys_beside_action(const config::Action& action, const sim::ActionJudge* judge, std::string_view place,
                                DocumentWarnings& warnings) {
  const serial::Value& payload = action.payload;
  for (std::size_t i = 0; i < payload.member_count(); ++i) {
    const std::string_view key = payload.key(i).as_text();
    if (key == "name" || key == "args") continue;
    const std::string field = fmt::format("{}.{}", place, config::shown_name(key));
    if (judge == nullptr) {
      warnings.add(field, dropped_message(key));
      continue;
    }
    warnings.add(field, fmt::format("an action on {} reads no key of that name and ignores it: expected {}{}",
                                    judge->kind(), config::choices_text(kActionKeys), key_hint(payload, key, judge)));
  }
}

}  // namespace kvq::engine
