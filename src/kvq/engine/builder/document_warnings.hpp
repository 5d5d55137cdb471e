#pragma once
// What a document asks that the run will do otherwise than written (a value clamped,
// an event that never runs, an input ignored, a holding valued 0). Such a document
// still builds: each warning is logged as it is found ("simulator::agent", at warn)
// and kept, so that the caller can hand it to the user as well (the Python builder
// gives each one to the `warnings` module). Every warning names its field by the
// document path.
#include <span>
#include <string>
#include <vector>

namespace kvq::engine {

struct DocumentWarning {
  std::string field;    // "agents[0].strategy.timed_events[1].actions[0].args.amount_ratio"
  std::string message;  // what was expected, and what the run does instead
  // "field: message", the text logged and given to the user.
  std::string text() const;
};

// The warnings of one build, in the order found.
class DocumentWarnings {
 public:
  // Logs the warning and keeps it.
  void add(std::string field, std::string message);
  std::span<const DocumentWarning> all() const { return kept_; }

 private:
  std::vector<DocumentWarning> kept_;
};

}  // namespace kvq::engine
