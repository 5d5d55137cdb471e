#pragma once
// An expression-language error as the engine reports it: its text outermost, its
// causes beneath.
#include "kvq/lang/lang_error.hpp"
#include "kvq/sim/error_report.hpp"

namespace kvq::engine {

sim::ErrorReport lang_error_report(const lang::LangError& error);

}  // namespace kvq::engine
