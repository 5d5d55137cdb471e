#pragma once
// Parameters and SealedParameters: the engine's parameters lent to Python for one
// call (a protocol's `register`, `describe` …), changeable or read-only. Every
// method fails with the poisoned-reference panic once the lending call returned.
#include "bind/instance.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/revertible/owned_ref.hpp"

namespace kvq::python {

struct ParametersValue {
  revertible::OwnedRefMut<lang::Parameters> inner;
};

struct SealedParametersValue {
  revertible::OwnedRef<lang::SealedParameters> inner;
};

extern py::ClassDecl<ParametersValue> parameters_class;
extern py::ClassDecl<SealedParametersValue> sealed_parameters_class;

py::Ref wrap_parameters(revertible::OwnedRefMut<lang::Parameters> parameters);
py::Ref wrap_sealed_parameters(revertible::OwnedRef<lang::SealedParameters> parameters);

// A text name resolved in the parameters' registry; MicroLanguageError with the
// parse error's chain under `context` (none: the chain alone).
fields::SimulationField parse_metric(const lang::SealedParameters& parameters, std::string_view name,
                                     std::string_view context = {});

}  // namespace kvq::python
