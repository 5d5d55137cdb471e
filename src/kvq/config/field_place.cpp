/*
 * Turns a reading error into text that shows where in the document it arose and what was expected
 * there. `field_place` joins the rendered path with the expected form, and `placed` puts the
 * result in front of the error's own message. An error for which no place can be given passes
 * through `placed` unchanged.
 */
#include "kvq/config/field_place.hpp"

#include <fmt/format.h>

#include <utility>

#include "kvq/config/nearest_name.hpp"

namespace kvq::config {
namespace {

using serial::PathStep;
using serial::TextShape;

// Index steps attach directly to what precedes them, while name steps get a dot unless nothing
// comes before: base `agents` with index 1 and name `wallet` gives `agents[1].wallet`.
std::string path_text(const serial::Error& error, std::string_view base) {
  std::string out(base);
  for (const PathStep& step : error.path()) {
    if (step.kind == PathStep::Kind::Index) {
      fmt::format_to(std::back_inserter(out), "[{}]", step.index);
      continue;
    }
    if (!out.empty()) out += '.';
    out += shown_name(step.name);
  }
  return out;
}

// What the field expected: its words, the form of a name or an address, and the name
// meant (among the place's choices, or else among the names that exist).
std::string form_text(const serial::Error& error, std::span<const std::string_view> names) {
  const serial::Expectation& expected = error.expected();
  std::string out(expected.what);
  switch (expected.shape) {
    case TextShape::Any: break;
    case TextShape::Name: fmt::format_to(std::back_inserter(out), ", {}", kNameForm); break;
    case TextShape::Address: fmt::format_to(std::back_inserter(out), ", {}", kAddressForm); break;
    case TextShape::NameOrAddress:
      fmt::format_to(std::back_inserter(out), ", {}, or an address, {}", kNameForm, kAddressForm);
      break;
  }
  // A missing written text becomes empty, which yields no suggestion: reaching a name of n
  // characters takes n edits, and 3n exceeds n.
  const std::string written = error.written().value_or(std::string());
  if (!error.choices().empty()) {
    fmt::format_to(std::back_inserter(out), "{}{}{}", out.empty() ? "" : ", ", choices_text(error.choices()),
                   did_you_mean(written, error.choices()));
  } else if (error.written() && (expected.shape == TextShape::Name || expected.shape == TextShape::NameOrAddress)) {
    out += did_you_mean_name(written, names);
  }
  return out;
}

}  // namespace

std::optional<std::string> field_place(const serial::Error& error, std::string_view base,
                                       std::span<const std::string_view> names) {
  // An error about `base` itself is placed there only when it says what `base` expected.
  if (error.path().empty() && (base.empty() || !error.expected())) return std::nullopt;
  const std::string form = form_text(error, names);
  // With no words, shape or choices to state, the path stands alone.
  if (form.empty()) return path_text(error, base);
  return fmt::format("{}: expected {}", path_text(error, base), form);
}

serial::Error placed(serial::Error error, std::string_view base, std::span<const std::string_view> names) {
  auto place = field_place(error, base, names);
  if (!place) return error;
  // The new error is built from text alone, so the position must be copied over separately.
  serial::Error out(fmt::format("{}: {}", *place, error.message()));
  return error.position() ? out.with_position(*error.position()) : out;
}

}  // namespace kvq::config
