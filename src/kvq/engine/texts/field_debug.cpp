/*
 * Turns whichever alternative a simulation field holds into nested debug text, adding the protocol
 * and the agent where the alternative carries them.
 */
#include "kvq/engine/texts/field_debug.hpp"

#include <fmt/format.h>

#include "kvq/core/debug_text.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::engine {

std::string debug_string(const fields::SimulationField& field) {
  // One overload for each alternative: std::visit does not compile while one has no matching call,
  // so a new kind of field must be given its text here.
  struct Visit {
    std::string operator()(const fields::BaseField& f) const {
      return fmt::format("BaseField {{ field: {} }}", f.field->debug_text());
    }
    std::string operator()(const fields::ProtocolField& f) const {
      return fmt::format("ProtocolField {{ field: {}, protocol: {} }}", f.field->debug_text(),
                         sim::debug_string(f.protocol));
    }
    std::string operator()(const fields::AgentProtocolField& f) const {
      return fmt::format("AgentProtocolField {{ field: {}, protocol: {}, agent: {} }}", f.field->debug_text(),
                         sim::debug_string(f.protocol), core::debug_quote(f.agent.as_str()));
    }
  };
  return std::visit(Visit{}, field.value());
}

}  // namespace kvq::engine
