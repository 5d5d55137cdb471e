#pragma once
// Something whose metrics the engine observes: a protocol or a transaction generator
// that registers its fields with the parameters, describes which scopes it owns and
// which fields are sums of others, and reports values when asked.
#include "kvq/sim/engine_context.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::sim {

// What one observation asks for: every field of the observable, or only these.
class ObservationSelection {
 public:
  static ObservationSelection all() { return ObservationSelection(nullptr); }
  static ObservationSelection only(const fields::FieldSet& fields) { return ObservationSelection(&fields); }

  bool is_all() const noexcept { return only_ == nullptr; }
  // The fields asked for; only when not `is_all()`.
  const fields::FieldSet& fields() const noexcept { return *only_; }

 private:
  explicit ObservationSelection(const fields::FieldSet* only) : only_(only) {}
  const fields::FieldSet* only_;
};

class Observable {
 public:
  virtual ~Observable() = default;

  // During construction, before the parameters are sealed: adds the observable's
  // field parsers to the field registry.
  virtual Result<void> register_parameters(lang::Parameters& parameters) = 0;
  virtual Result<fields::ObservableDescription> describe(const lang::Parameters& parameters) const = 0;
  virtual Result<fields::ObservedValues> observe(const ObservationSelection& selection, const ClockReading& clock,
                                                 const SharedStateRef& state) = 0;
};

}  // namespace kvq::sim
