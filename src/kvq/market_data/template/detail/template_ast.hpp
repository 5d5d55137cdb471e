#pragma once
// The parsed form of a template: statements holding expressions, each with the line
// it starts on for error texts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvq/serial/value.hpp"

namespace kvq::market_data::detail {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Argument {
  std::string name;  // empty for a positional argument
  ExprPtr value;
};

struct Expr {
  enum class Kind : std::uint8_t {
    Literal,   // literal
    Name,      // name
    Attr,      // operands[0].name
    Item,      // operands[0][operands[1]]
    Not,       // not operands[0]
    And,       // operands[0] and operands[1]
    Or,        // operands[0] or operands[1]
    Equal,     // operands[0] == operands[1]
    NotEqual,  // operands[0] != operands[1]
    Defined,   // operands[0] is defined (negated: is not defined)
    Filter,    // operands[0] | name(arguments)
    Call,      // name(arguments)
  };
  Kind kind;
  std::uint32_t line = 1;
  serial::Value literal;
  std::string name;
  bool negated = false;
  std::vector<ExprPtr> operands;
  std::vector<Argument> arguments;
};

struct Node;
using Body = std::vector<Node>;

struct Branch {
  ExprPtr condition;  // null for `else`
  Body body;
};

struct Node {
  enum class Kind : std::uint8_t { Text, Output, If, For, Set };
  Kind kind;
  std::uint32_t line = 1;
  std::string text;              // Text: the text; For, Set: the variable's name
  ExprPtr expr;                  // Output, For (the sequence), Set
  std::vector<Branch> branches;  // If: if/elif/else in order; For: one branch, its body
};

}  // namespace kvq::market_data::detail
