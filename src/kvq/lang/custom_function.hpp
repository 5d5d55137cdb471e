#pragma once
// User-defined functions of the expression language. They exist only in the
// document form of the simulation parameters; condition texts have no statements.
#include <string>
#include <variant>
#include <vector>

#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang {

struct Statement {
  // Binds or rebinds a local variable.
  struct Assign {
    std::string name;
    Box<NumExpr> value;
    friend bool operator==(const Assign&, const Assign&) = default;
  };
  struct IfElse {
    Box<BoolExpr> condition;
    std::vector<Statement> then_branch;
    std::vector<Statement> else_branch;
    friend bool operator==(const IfElse&, const IfElse&) = default;
  };
  // Ends the function with this value.
  struct Return {
    Box<NumExpr> value;
    friend bool operator==(const Return&, const Return&) = default;
  };
  std::variant<Assign, IfElse, Return> node;
  friend bool operator==(const Statement&, const Statement&) = default;
};

struct CustomFunction {
  std::string name;
  std::vector<std::string> args;  // parameter names, in call order
  std::vector<Statement> statements;
  friend bool operator==(const CustomFunction&, const CustomFunction&) = default;
};

}  // namespace kvq::lang
