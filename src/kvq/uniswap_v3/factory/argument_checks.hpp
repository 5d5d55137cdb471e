#pragma once
// The arguments of a document's pool action as the pool's reader sees them, so that a
// slip in one is refused at the build naming it, not found at run time as a failed
// request that is only logged: the keys each action takes, and why an action that does
// not read fails (a value not of its argument's kind, or a group of arguments with no
// complete form). Each finding names the argument under "args".
#include <optional>
#include <string_view>
#include <vector>

#include "kvq/serial/value.hpp"
#include "kvq/uniswap_v3/factory/action_checks.hpp"

namespace kvq::uniswap_v3 {

// Every argument the action named `action` takes ("mint", "raw_swap" ...), in the
// order of its forms; none for a name that is no action of the pool.
std::vector<std::string_view> action_arguments(std::string_view action);

// Why `payload`, an action ({"name": "mint", "args": {...}}) that does not read, fails:
// its first argument whose value is not of the argument's kind, else, for a
// user-level action, its first group of arguments none of whose forms is complete.
// None for another payload, or one whose arguments all read (an unknown key, or a raw
// action's missing one, is the caller's to find).
std::optional<ActionFinding> unread_argument(const serial::Value& payload);

}  // namespace kvq::uniswap_v3
