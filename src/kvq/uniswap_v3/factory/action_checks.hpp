#pragma once
// What a pool action asks that can be judged before it runs, for actions written in
// a document: a range whose lower bound is not below its upper one, which the pool
// can only refuse ("TLU"; a collect finds no such position), and a burn's share of a position above 1, which the pool
// takes as the whole position. Each finding names the argument under "args".
#include <optional>
#include <string>

#include "kvq/uniswap_v3/actions/action_payload.hpp"

namespace kvq::uniswap_v3 {

struct ActionFinding {
  std::string field;    // "args.price_lower"
  std::string message;  // what was expected, and what the pool does instead
};

// A mint's, burn's or collect's range with its bounds swapped or equal, the message
// saying what the pool makes of it.
std::optional<ActionFinding> refused_range(const UserOrRaw& action);

// A burn's `amount_ratio` above 1: accepted and clamped to the whole position, but
// 50 written for 50 % burns it all.
std::optional<ActionFinding> clamped_share(const UserOrRaw& action);

}  // namespace kvq::uniswap_v3
