#pragma once
// The factories a builder was given, held to the document's environment: a factory
// whose id another added later also has is replaced by it, and one whose id no entry
// names builds nothing. Both build, with a warning at the environment's entries. The
// package's own pool factory is added by habit beside documents without a pool, so
// only its repeats are warned of.
#include <memory>
#include <span>

#include "kvq/config/config_file.hpp"
#include "kvq/config/protocol_factory.hpp"
#include "kvq/engine/builder/document_warnings.hpp"

namespace kvq::engine {

// A warning for each id added more than once, then for each factory no entry names,
// in the order added.
void warn_of_factories(const config::ConfigVersion& config,
                       std::span<const std::shared_ptr<const config::ProtocolFactory>> factories,
                       DocumentWarnings& warnings);

}  // namespace kvq::engine
