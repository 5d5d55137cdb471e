#pragma once
// ObservableDescription: what a Python protocol or generator answers to `describe`,
// three lists of texts that the engine reads when the call returns.
#include <string>
#include <vector>

#include "bind/instance.hpp"

namespace kvq::python {

struct ObservableDescriptionTexts {
  std::vector<std::string> protocol_ids;
  std::vector<std::string> aggregation_targets;
  std::vector<std::string> aggregation_outputs;
};

extern py::ClassDecl<ObservableDescriptionTexts> observable_description_class;

}  // namespace kvq::python
