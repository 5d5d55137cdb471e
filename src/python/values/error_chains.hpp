#pragma once
// The expression language's error as the binding errors' chain: its text first, its
// causes beneath it, outermost first. (Errors whose message is `to_string()` become
// chains through `ErrorChain::of`.)
#include "kvq/base/error_chain.hpp"
#include "kvq/lang/lang_error.hpp"

namespace kvq::python {

ErrorChain chain_of(const lang::LangError& error);

}  // namespace kvq::python
