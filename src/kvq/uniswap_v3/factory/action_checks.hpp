#pragma once
// What a pool action asks that can be judged before it runs, for actions written in
// a document: a mint's or burn's range whose lower bound is not below its upper one,
// which the pool can only refuse ("TLU"); and what the pool takes otherwise than
// written: a burn's share of a position or a collect's share of the tokens owed above 1
// (taken as the whole) or below 0 (taken as nothing), a collect over such a range (no
// position has it, so it takes nothing), a swap's or a mint's amount other than 0 beside
// the one it is of (ignored). Each finding names the argument under "args".
#include <optional>
#include <vector>

#include "kvq/serial/value.hpp"
#include "kvq/sim/action_judge.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"

namespace kvq::uniswap_v3 {

using sim::ActionFinding;

// A mint's or burn's range with its bounds swapped or equal, the message saying what
// the pool makes of it.
std::optional<ActionFinding> refused_range(const UserOrRaw& action);

// A burn's `amount_ratio` outside 0..1: accepted and clamped, but 50 written for
// 50 % burns the whole position, and -0.5 burns nothing.
std::optional<ActionFinding> clamped_share(const UserOrRaw& action);

// Everything the pool takes otherwise than written, in the order of the arguments
// above: the burn share, a collect's swapped range, then its `amount_ratio_0` and
// `amount_ratio_1` outside 0..1, and each swap or mint amount of `payload`'s "args"
// besides the one the action was read with (the reading keeps the first of
// amount0_in, amount1_in, amount0_out, amount1_out; of amount, amount0, amount1), unless
// it is 0.
// `payload`: the value `action` was read from.
std::vector<ActionFinding> argument_warnings(const UserOrRaw& action, const serial::Value& payload);

}  // namespace kvq::uniswap_v3
