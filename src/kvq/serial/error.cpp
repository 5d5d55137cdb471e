/*
 * Stores an error's message, source position and document path behind one pointer, and builds the
 * fixed message texts. An error starts at the refused value; as it passes outwards, each level
 * prepends its step, so the path ends up outermost first. Reading goes through a const state()
 * that never allocates, changing through one that creates the state on demand. The chained
 * modifiers change the error in place and return a reference to it, so their result must be moved
 * into an Error before a temporary dies.
 */
#include "kvq/serial/error.hpp"

#include <fmt/format.h>

#include "kvq/serial/message_excerpt.hpp"

namespace kvq::serial {

// Equality compares every member, so a field added here takes part in comparing errors without
// further code. The strings are owned, but `expected` and `choices` hold views whose text must
// outlive the error and all its copies.
struct Error::State {
  std::string message;
  std::optional<Position> at;
  std::vector<PathStep> path;
  Expectation expected;
  std::optional<std::string> written;
  std::vector<std::string_view> choices;
  std::size_t progress = 0;
  friend bool operator==(const State&, const State&) = default;
};

Error::Error(std::string message) : state_(new State()) { state_->message = std::move(message); }
Error::Error(std::string message, Position at) : state_(new State()) {
  state_->message = std::move(message);
  state_->at = at;
}
// Copies are deep: two errors never share a state, so changing one leaves the other alone. An
// error without a state copies without allocating.
Error::Error(const Error& other) : state_(other.state_ ? new State(*other.state_) : nullptr) {}
Error& Error::operator=(const Error& other) {
  // The new state is built before reset frees the old one, so if copying throws, this error keeps
  // what it had.
  if (this != &other) state_.reset(other.state_ ? new State(*other.state_) : nullptr);
  return *this;
}
void Error::DeleteState::operator()(State* state) const noexcept { delete state; }

// Errors without a state all read from one shared constant, which lets the accessors return
// references without a null check of their own. It must never be changed.
const Error::State& Error::state() const {
  static const State none;
  return state_ ? *state_ : none;
}

Error::State& Error::state() {
  if (!state_) state_.reset(new State());
  return *state_;
}

// Compares through state(), so a default error equals one built from an empty message, though only
// the latter holds an allocation.
bool operator==(const Error& a, const Error& b) { return a.state() == b.state(); }

const std::string& Error::message() const { return state().message; }
const std::optional<Position>& Error::position() const { return state().at; }
const std::vector<PathStep>& Error::path() const { return state().path; }
const Expectation& Error::expected() const { return state().expected; }
const std::optional<std::string>& Error::written() const { return state().written; }
const std::vector<std::string_view>& Error::choices() const { return state().choices; }
std::size_t Error::progress() const { return state().progress; }

std::string Error::text() const {
  const auto& at = position();
  if (!at || at->line == 0) return message();
  return fmt::format("{} at line {} column {}", message(), at->line, at->column);
}

Error Error::with_position(Position at) const {
  Error out = *this;
  out.state().at = at;
  return out;
}

Error Error::without_position() const {
  Error out = *this;
  // Tests the pointer directly, since calling the non-const state() would allocate one for a
  // default error just to clear nothing.
  if (out.state_) out.state_->at.reset();
  return out;
}

Error&& Error::within(PathStep step, Expectation expected) && {
  // Inserted at the front because inner levels add their step first: index 2, then field `pools`,
  // gives the path pools, 2.
  state().path.insert(state().path.begin(), std::move(step));
  return std::move(*this).expecting(expected);
}

Error&& Error::within_field(std::string_view name, Expectation expected) && {
  return std::move(*this).within(PathStep{PathStep::Kind::Field, std::string(name), 0}, expected);
}

Error&& Error::within_index(std::size_t index) && {
  // An index brings no expectation, so a field further out can still supply one if none was set
  // further in.
  return std::move(*this).within(PathStep{PathStep::Kind::Index, {}, index});
}

Error&& Error::within_key(std::string_view key, Expectation expected) && {
  return std::move(*this).within(PathStep{PathStep::Kind::Key, std::string(key), 0}, expected);
}

// The first non-empty expectation wins, and since errors travel outwards that is the innermost
// one. An empty one changes nothing.
Error&& Error::expecting(Expectation expected) && {
  State& s = state();
  if (!s.expected) s.expected = expected;
  return std::move(*this);
}

// Copies the text, which may be borrowed from the reader's input.
Error&& Error::wrote(std::string_view text) && {
  state().written = std::string(text);
  return std::move(*this);
}

Error&& Error::could_be(std::vector<std::string_view> names) && {
  state().choices = std::move(names);
  return std::move(*this);
}

// Adds to the count instead of replacing it: 2 fields recognised inside and 3 outside make 5.
// read_untagged compares these sums to pick the closest variant.
Error&& Error::advanced(std::size_t fields) && {
  state().progress += fields;
  return std::move(*this);
}

// Replaces the place wholesale, even with empty values, and leaves message and position alone.
// Progress is taken over too, so an untagged enum nested in another still reports how far its best
// variant got.
Error&& Error::placed_as(const Error& other) && {
  const State& from = other.state();
  State& s = state();
  s.path = from.path;
  s.expected = from.expected;
  s.written = from.written;
  s.choices = from.choices;
  s.progress = from.progress;
  return std::move(*this);
}

namespace errors {

// The text for zero names is a whole clause about fields. Both unknown_field and unknown_variant
// therefore handle zero themselves, as it would not fit after "expected".
std::string one_of(const std::string_view* names, std::size_t count) {
  switch (count) {
    case 0: return "there are no fields";
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      // Reached from three names on, with a comma before each but the first: one of `a`, `b`, `c`.
      for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
      }
      return out;
    }
  }
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", found, expected));
}
Error invalid_value(std::string_view found, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", found, expected));
}
Error invalid_length(std::uint64_t length, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", length, expected));
}
Error missing_field(std::string_view field) { return Error(fmt::format("missing field `{}`", field)); }
Error duplicate_field(std::string_view field) { return Error(fmt::format("duplicate field `{}`", field)); }

namespace {

// A key or variant name the document wrote, between backquotes: escaped, since it came
// from outside, and cut as every quoted value is (a YAML key written after "?" has no
// length limit).
std::string named(std::string_view name) { return enclosed_for_message(name, Secrets::none(), '`'); }

}  // namespace

// Only the document's own name is escaped and cut by named(); the expected names are printed as
// given.
Error unknown_field(std::string_view field, const std::string_view* names, std::size_t count) {
  if (count == 0) return Error(fmt::format("unknown field {}, there are no fields", named(field)));
  return Error(fmt::format("unknown field {}, expected {}", named(field), one_of(names, count)));
}
Error unknown_field(std::string_view field, std::initializer_list<std::string_view> expected) {
  return unknown_field(field, expected.begin(), expected.size());
}
Error unknown_field_bare(std::string_view field) { return Error("unknown field " + named(field)); }

// Has its own text for an empty list, because one_of would speak of fields.
Error unknown_variant(std::string_view variant, const std::string_view* names, std::size_t count) {
  if (count == 0) return Error(fmt::format("unknown variant {}, there are no variants", named(variant)));
  return Error(fmt::format("unknown variant {}, expected {}", named(variant), one_of(names, count)));
}
Error unknown_variant(std::string_view variant, std::initializer_list<std::string_view> names) {
  return unknown_variant(variant, names.begin(), names.size());
}
Error untagged_no_match(std::string_view enum_name) {
  return Error(fmt::format("data did not match any variant of untagged enum {}", enum_name));
}
Error flattened_no_variant(std::string_view enum_name) {
  return Error(fmt::format("no variant of enum {} found in flattened data", enum_name));
}
Error custom(std::string text) { return Error(std::move(text)); }

}  // namespace errors
}  // namespace kvq::serial
