/*
 * Formats and logs each warning on arrival, so one found before a build fails is still reported.
 */
#include "kvq/engine/builder/document_warnings.hpp"

#include <utility>

#include "kvq/log/log.hpp"

namespace kvq::engine {

std::string DocumentWarning::text() const { return field + ": " + message; }

void DocumentWarnings::add(std::string field, std::string message) {
  DocumentWarning warning{std::move(field), std::move(message)};
  // Must precede the move below, which takes the strings `text()` reads.
  KVQ_WARN("simulator::agent", "{}", warning.text());
  kept_.push_back(std::move(warning));
}

}  // namespace kvq::engine
