#pragma once
// The arguments of a document's pool action judged one by one before it runs, so that
// a slip in one is refused at the build naming it, not found at run time as a failed
// request that is only logged: the keys each action takes, why an action that does not
// read fails (a value not of its argument's kind, or a group of arguments with no
// complete form), and a value that reads but that the pool can only refuse (a negative
// amount, a price not above 0). Each finding names the argument under "args".
#include <optional>
#include <string_view>
#include <vector>

#include "kvq/serial/value.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/factory/action_checks.hpp"

namespace kvq::uniswap_v3 {

// Every argument the action named `action` takes ("mint", "raw_swap" ...), in the
// order of its forms; none for a name that is no action of the pool.
std::vector<std::string_view> action_arguments(std::string_view action);

// Why `payload`, a user-level action ({"name": "mint", "args": {...}}) that does not
// read, fails: its first argument whose value is not of the argument's kind, else its
// first group of arguments none of whose forms is complete. None for another payload,
// or one whose arguments all read (an unknown key is the caller's to find).
std::optional<ActionFinding> unread_argument(const serial::Value& payload);

// The first value of a user-level action that reads but that the pool refuses when
// the action runs, with the pool's text as the cause: an amount below 0 ("Negative
// amount"), a price below 0 ("Negative price") or of 0 (the price of no tick), either
// not a number ("Invalid amount", "Invalid price"). None for a raw action.
std::optional<ActionFinding> refused_value(const UserOrRaw& action);

}  // namespace kvq::uniswap_v3
