/*
 * Builds the ready-made parameters that tests evaluate against, and small pieces of syntax tree to
 * go with them. The reserved scopes are in the registry from the start, then come the protocols,
 * the oracle's tokens and the agent, and sealing is last.
 */
#include "lang/sealed_world.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/lang/builtin_protocols.hpp"

namespace kvq::lang::testing {

Parameters world_parameters(sim::UtcTime start, CustomFunctions functions) {
  Parameters parameters(start, std::move(functions), fields::registry_with_reserved_scopes());
  const std::vector<std::string> compound_tokens{"USDC", "DAI"};
  const std::string_view oracle_tokens[] = {"WETH", "USDC"};
  // Records a failure without leaving the function, which an ASSERT could not do in one that
  // returns a value. The later steps still run.
  const auto check = [](const auto& done) {
    if (!done) ADD_FAILURE() << done.error().text();
  };
  check(add_uniswap_v3_protocol(parameters, "pool", "WETH", "USDC"));
  check(add_compound_v2_protocol(parameters, compound_tokens));
  check(parameters.install_tokens(oracle_tokens));
  if (auto added = parameters.registry().add_agent("alice"); !added) ADD_FAILURE() << added.error().to_string();
  return parameters;
}

SealedParameters sealed_world(sim::UtcTime start, CustomFunctions functions) {
  return world_parameters(start, std::move(functions)).seal();
}

NumExpr local(std::string name) { return NumExpr{NumExpr::Identifier{Identifier{Identifier::Local{std::move(name)}}}}; }

NumExpr literal(std::int64_t value) { return NumExpr{NumExpr::Literal{decimal::Decimal(value)}}; }

CustomFunction returning(std::string name, std::vector<std::string> args, NumExpr body) {
  std::vector<Statement> statements;
  statements.push_back(Statement{Statement::Return{Box<NumExpr>(std::move(body))}});
  return CustomFunction{std::move(name), std::move(args), std::move(statements)};
}

CustomFunctions table_of(std::vector<CustomFunction> functions) {
  CustomFunctions table;
  for (CustomFunction& function : functions) {
    // The name is copied first because the function holding it is moved away in the next call. Of
    // two functions with one name, the later stays.
    std::string name = function.name;
    table.insert_or_assign(std::move(name), std::move(function));
  }
  return table;
}

}  // namespace kvq::lang::testing
