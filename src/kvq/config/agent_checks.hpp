#pragma once
// The rules an agent of a document must keep, checked before a simulator is built:
// names that are identifiers, conditions that parse, protocol ids that are names
// or addresses, repeating events that repeat at all, and a wallet of non-negative
// amounts. Every failure is recorded with its path; none stops the checks.
#include "kvq/config/agent.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::config {

// Appends the agent's findings below `agent_path` (agents[i]). Each record's
// fields are visited in the byte order of their names; the wallet's findings,
// if any, are one finding at "wallet" whose message lists them, token by token.
void validate_agent(const Agent& agent, const core::PathProvider& agent_path, core::ValidationReport& report);

}  // namespace kvq::config
