#pragma once
// SimulatorBuilder: a configuration document and the protocol factories added to it,
// turned into a ready Simulator by `build` as often as asked.
#include <memory>
#include <vector>

#include "bind/instance.hpp"
#include "kvq/config/config_file.hpp"
#include "kvq/config/protocol_factory.hpp"

namespace kvq::python {

struct SimulatorBuilderValue {
  config::ConfigFile config_file;  // fixed once read
  // In the order added; a later factory with a taken id is the one the build consults.
  std::vector<std::shared_ptr<const config::ProtocolFactory>> factories;
};

extern py::ClassDecl<SimulatorBuilderValue> simulator_builder_class;

}  // namespace kvq::python
