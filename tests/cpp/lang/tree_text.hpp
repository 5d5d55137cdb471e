#pragma once
// A compact text of syntax trees for test tables: Eq(a.b{k="v", "x"}@4, 1.50),
// f(x@2), mean(a.b@8, Days(7), CurrentTime), Not(true).
#include <string>

#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang::testing {

std::string tree_text(const NumExpr& e);
std::string tree_text(const BoolExpr& e);

}  // namespace kvq::lang::testing
