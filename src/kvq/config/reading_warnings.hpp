#pragma once
// What reading a document notices without refusing it: a map whose key is written
// twice keeps the later value, so the earlier one is lost without a word unless the
// build says so. A record's field written twice is refused by the record itself, so
// every repeat left once the document has read lies in a map (a wallet, `tokens_info`,
// an action's `args`).
#include <string>
#include <vector>

#include "kvq/serial/value.hpp"

namespace kvq::config {

// One thing to warn of, the field by its document path
// ("agents[1].wallet.WETH"), and what was expected and what the run does instead.
struct ReadingWarning {
  std::string field;
  std::string message;
  friend bool operator==(const ReadingWarning&, const ReadingWarning&) = default;
};

// Each text key written more than once in one map of `members` (the root's members
// other than the version, as read, repeats kept), at its first place, in document
// order.
std::vector<ReadingWarning> repeated_keys(const serial::Value& members);

}  // namespace kvq::config
