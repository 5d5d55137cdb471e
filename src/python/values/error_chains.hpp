#pragma once
// Errors of the expression layer as the binding errors' chains: the text first, its
// causes beneath it, outermost first.
#include <string>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/lang/lang_error.hpp"

namespace kvq::python {

ErrorChain chain_of(const std::string& text, const std::vector<std::string>& causes);
ErrorChain chain_of(const lang::LangError& error);
ErrorChain chain_of(const lang::FieldParseError& error);

}  // namespace kvq::python
