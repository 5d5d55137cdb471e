/*
 * Gives Python a value class of three string lists, built in one call and open to reading and
 * assignment list by list. The class declaration fixes the Python name, module and signature; the
 * block after it attaches the constructor and the properties to the same C++ struct.
 */
#include "protocols/observable_description.hpp"

#include "bind/constructor.hpp"

namespace kvq::python {
namespace {

// All three parameters have the same type, so a swapped pair would still compile; their order has
// to match the argument names given to `py::constructor` and the struct's field order.
ObservableDescriptionTexts make(std::vector<std::string> protocol_ids, std::vector<std::string> aggregation_targets,
                                std::vector<std::string> aggregation_outputs) {
  return {std::move(protocol_ids), std::move(aggregation_targets), std::move(aggregation_outputs)};
}

using Texts = ObservableDescriptionTexts;

}  // namespace

// `constinit` has the declaration initialised before any dynamic initialiser runs, so the block
// below and other source files can refer to it while the module loads.
constinit py::ClassDecl<ObservableDescriptionTexts> observable_description_class{
    {.name = "ObservableDescription",
     .module = "kvq_sdk",
     .text_signature = "(protocol_ids, aggregation_targets, aggregation_outputs)"}};

namespace {

constexpr const char* kProtocolIdsDoc =
    "all the different protocol ids for metrics, should generally be the protocol id";
constexpr const char* kTargetsDoc =
    "all the different exclusively owned fields that are legal to aggregate into, and which algo they should use";
constexpr const char* kOutputsDoc = "all the different metrics that will be output into aggregations";

auto observable_description_block = py::block<observable_description_class>(
    py::constructor<observable_description_class, &make, "protocol_ids", "aggregation_targets",
                    "aggregation_outputs">(),
    py::property<"protocol_ids", &Texts::protocol_ids, &Texts::protocol_ids, "protocol_ids">(kProtocolIdsDoc),
    py::property<"aggregation_targets", &Texts::aggregation_targets, &Texts::aggregation_targets,
                 "aggregation_targets">(kTargetsDoc),
    py::property<"aggregation_outputs", &Texts::aggregation_outputs, &Texts::aggregation_outputs,
                 "aggregation_outputs">(kOutputsDoc));

}  // namespace
}  // namespace kvq::python
