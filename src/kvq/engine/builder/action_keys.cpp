#include "kvq/engine/builder/action_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kvq/config/nearest_name.hpp"
#include "kvq/uniswap_v3/factory/argument_checks.hpp"

namespace kvq::engine {
namespace {

constexpr std::array<std::string_view, 4> kActionFields = {"action_name", "protocol_id", "condition",
                                                           "custom_variables"};
constexpr std::array<std::string_view, 6> kPoolActionKeys = {"action_name",      "protocol_id", "condition",
                                                             "custom_variables", "name",        "args"};

// The action's own field at most one edit from `key` (letter case aside), if any.
std::optional<std::string_view> slipped_field(std::string_view key) {
  const auto near = std::ranges::find_if(
      kActionFields, [&](std::string_view field) { return config::edits_between(key, field) <= 1; });
  return near == kActionFields.end() ? std::nullopt : std::optional(*near);
}

// Where a key beside a pool action's `name` and `args` was most likely meant: among the
// action's arguments when it is one, else the nearest key of the action.
std::string pool_key_hint(const serial::Value& payload, std::string_view key) {
  const serial::Value* name = payload.find("name");
  if (name != nullptr && name->is_text()) {
    const std::vector<std::string_view> arguments = uniswap_v3::action_arguments(name->as_text());
    if (std::ranges::find(arguments, key) != arguments.end())
      return fmt::format(" (did you mean it under `args`, as args.{}?)", key);
  }
  return config::did_you_mean(key, kPoolActionKeys);
}

}  // namespace

void warn_of_keys_beside_action(const config::Action& action, bool on_pool, std::string_view place,
                                DocumentWarnings& warnings) {
  const serial::Value& payload = action.payload;
  for (std::size_t i = 0; i < payload.member_count(); ++i) {
    const std::string_view key = payload.key(i).as_text();
    const std::string field = fmt::format("{}.{}", place, config::shown_name(key));
    if (on_pool) {
      if (key == "name" || key == "args") continue;
      warnings.add(field, fmt::format("an action on a pool reads no key of that name and ignores it: expected {}{}",
                                      config::choices_text(kPoolActionKeys), pool_key_hint(payload, key)));
    } else if (const auto meant = slipped_field(key)) {
      warnings.add(field,
                   fmt::format("{} is not the action's field `{}`: the protocol is given it with the "
                               "action's other keys, and the action runs as if no {} were written (did you mean `{}`?)",
                               config::shown_name(key), *meant, *meant, *meant));
    }
  }
}

}  // namespace kvq::engine
