/*
 * Flattens the error and its causes into one chain, outermost first, and passes the outermost text
 * a second time beside it.
 */
#include "kvq/engine/texts/lang_error_report.hpp"

#include <string>
#include <vector>

namespace kvq::engine {

sim::ErrorReport lang_error_report(const lang::LangError& error) {
  std::vector<std::string> chain{error.text()};
  chain.insert(chain.end(), error.causes().begin(), error.causes().end());
  return sim::ErrorReport(sim::ForeignError{std::move(chain), error.text()});
}

}  // namespace kvq::engine
