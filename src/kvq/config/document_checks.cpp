/*
 * Walks a parsed document and gathers broken rules into one report, which is passed by reference
 * through every check. Each step extends a path from the root, so a finding carries the place it
 * belongs to. No step looks at what an earlier one found, so their order decides only the order of
 * the findings.
 */
#include "kvq/config/document_checks.hpp"

#include "kvq/config/agent_checks.hpp"
#include "kvq/config/environment_checks.hpp"
#include "kvq/config/rule_checks.hpp"

namespace kvq::config {

using core::ChildPath;

void validate_common(const CommonConfig& common, const core::PathProvider& parent, core::ValidationReport& report) {
  const CommonConfigParams& params = common.params();
  const ChildPath settings(parent, "common");
  if (params.gas_fee_ccy) check_token_symbol(params.gas_fee_ccy->as_str(), ChildPath(settings, "gas_fee_ccy"), report);
  const ChildPath mandatory(settings, "mandatory_tokens");
  // The index becomes part of the path: a bad third symbol is reported at mandatory_tokens[2].
  for (std::size_t i = 0; i < params.mandatory_tokens.size(); ++i)
    check_token_symbol(params.mandatory_tokens[i].as_str(), ChildPath(mandatory, i), report);
  check_token_symbol(params.numeraire.as_str(), ChildPath(settings, "numeraire"), report);
}

core::ValidationReport validate(const ConfigVersion& config) {
  core::ValidationReport report;
  const core::RootPath root;
  const ChildPath agents(root, "agents");
  for (std::size_t i = 0; i < config.agents.size(); ++i) validate_agent(config.agents[i], ChildPath(agents, i), report);
  validate_common(config.common, ChildPath(root, "common"), report);
  // The path uses the struct's field name, not the key the document was written with, so findings
  // for a "simulation_environment" section also stand under simulation_or_backtest_environment.
  validate_environment(config.simulation_or_backtest_environment, ChildPath(root, "simulation_or_backtest_environment"),
                       report);
  if (config.spot) config.spot->validate_into(ChildPath(root, "spot"), report);
  return report;
}

}  // namespace kvq::config
