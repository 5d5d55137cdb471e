#pragma once
// Which fields a checked condition reads, and how: once per distinct field,
// either as a plain value or as a recorded series over a window. The simulator
// records only what some condition asks for, so conditions collect this once
// when they are initialised.
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/custom_function.hpp"
#include "kvq/lang/custom_function_table.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang {

class SeriesWindows;
enum class WindowReading : bool;

struct CollectedField {
  fields::SimulationField field;
  std::optional<Window> window;  // none: read as a value; else one window it is aggregated over
};

// Bounds equal when of the same kind with the same delay; two exact times equal
// only when both are present and numerically equal (an absent one equals nothing).
bool same_bound(const BoundExpr& a, const BoundExpr& b);
bool same_window(const Window& a, const Window& b);

// Walks trees without changing them. Fields read inside a called custom
// function count as read by the caller; each function's body is walked once per
// collection (walking it again adds nothing), so recursive functions terminate.
// current_time and last_update come from the clock and are never collected.
class CollectSimulatorFields {
 public:
  explicit CollectSimulatorFields(const CustomFunctions& functions) : functions_(&functions) {}

  // Fails only on names a checked tree cannot hold (from unchecked custom
  // function bodies): an unresolved name, or a series operand that is no field.
  std::expected<void, LangError> visit(const BoolExpr& expr);
  std::expected<void, LangError> visit(const NumExpr& expr);
  std::expected<void, LangError> visit(const Statement& statement);

  // One entry per field, in no particular order; a field aggregated over several
  // windows keeps the first and logs an error event, once per walk (none inside an
  // `UnloggedWalks` scope).
  std::vector<CollectedField> into_vec() &&;
  // Every window each field is aggregated over, by how it is read.
  void add_windows_to(SeriesWindows& out) const;

 private:
  // Left operand, then right.
  template <class Node>
  std::expected<void, LangError> visit_both(const Node& node);
  std::expected<void, LangError> visit_identifier(const Identifier& id);
  std::expected<void, LangError> visit_aggregation(const NumExpr::Aggregation& aggregation);
  std::expected<void, LangError> visit_call(const NumExpr::Call& call);

  // A window a field is aggregated over, and how its function reads it.
  struct ReadWindow {
    Window window;
    WindowReading reading;
  };

  const CustomFunctions* functions_;
  std::unordered_map<fields::SimulationField, std::vector<ReadWindow>> fields_;
  std::unordered_set<std::string> entered_;  // custom functions whose bodies were walked
};

// A scope in which the calling thread's walks log nothing: for a build that walks the
// conditions again to judge them, after each condition's own collection has logged what
// it met. Scopes nest; other threads log as before.
class UnloggedWalks {
 public:
  UnloggedWalks() noexcept;
  ~UnloggedWalks();
  UnloggedWalks(const UnloggedWalks&) = delete;
  UnloggedWalks& operator=(const UnloggedWalks&) = delete;
};

// A whole condition's fields.
std::expected<std::vector<CollectedField>, LangError> collect_simulator_fields(const BoolExpr& tree,
                                                                               const CustomFunctions& functions);

}  // namespace kvq::lang
