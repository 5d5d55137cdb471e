/*
 * Turns each kind of binding error into its display text, its debug text and a Python exception.
 * The macro table expands here into `variants` and in the header into the enum, so a kind's number
 * indexes `variants`, `cells` and `getters` alike. The static factories store a payload, and
 * `display` and `debug` choose what to print by the shape in the kind's row.
 * `binding_error_into_pyerr` joins both halves: it renders the message at once and hands over a
 * getter that finds or creates the class later.
 */
#include "binding_error.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "class_cell.hpp"
#include "exception_classes.hpp"
#include "interrupt.hpp"
#include "kvq/base/panic.hpp"

namespace kvq::py {
namespace {

// Selects the payload fields to print. SOURCE and CHAIN print alike in both forms; ERROR differs
// from them only in the field name that `debug` writes.
enum class Shape { NONE, SOURCE, CHAIN, PYTHON, STACK, NAME, TIME, ERROR };

struct VariantInfo {
  const char* name;
  const char* class_name;
  std::string_view format;
  Shape shape;
};

constexpr std::array<VariantInfo, binding_error_kind_count> variants{{
#define KVQ_X(variant, cls, format, shape) {#variant, cls, format, Shape::shape},
    KVQ_BINDING_ERRORS(KVQ_X)
#undef KVQ_X
}};

const VariantInfo& info(BindingErrorKind kind) { return variants[static_cast<std::size_t>(kind)]; }

// Where the table's "{}" stands, the payload goes.
std::string fill(std::string_view format, std::string_view first, std::string_view second = {}) {
  // Payload text is not searched for placeholders, so braces inside it come out unchanged. With
  // "Error binding: {}\n{}", first "E: x" and second "tb", the result is "Error binding: E: x", a
  // newline, then "tb". A format with one placeholder ignores `second`.
  std::string out;
  std::size_t at = format.find("{}");
  if (at == std::string_view::npos) return std::string(format);
  out.append(format.substr(0, at)).append(first);
  std::string_view rest = format.substr(at + 2);
  std::size_t next = rest.find("{}");
  if (next == std::string_view::npos) return out.append(rest);
  return out.append(rest.substr(0, next)).append(second).append(rest.substr(next + 2));
}

// One cell per class; each class getter is a distinct function so a lazily built
// exception can carry it as a plain pointer.
std::array<ClassCell, binding_error_kind_count> cells;

PyObject* create_exception_class(BindingErrorKind kind) {
  PyObject* created = cells[static_cast<std::size_t>(kind)].get_or_create(
      [kind] { return package_exception_class(info(kind).class_name, PyExc_Exception, nullptr); });
  // A failed creation ends in a panic, with the pending error's text added to the message, so
  // callers need no null check.
  if (created == nullptr) {
    std::string cause = PyErr::fetch().display();
    kvq::panic("Failed to initialize new exception type. " + cause);
  }
  return created;
}

// Taking the kind as a template argument leaves a function without parameters, so the pointer
// alone identifies the class.
template <std::size_t I>
PyObject* class_getter() {
  return create_exception_class(static_cast<BindingErrorKind>(I));
}

// Expands to the getters for 0, 1, 2 and so on in ascending order, which lets a kind's number pick
// its own getter.
template <std::size_t... I>
constexpr std::array<PyErr::ClassGetter, sizeof...(I)> make_getters(std::index_sequence<I...>) {
  return {&class_getter<I>...};
}
constexpr auto getters = make_getters(std::make_index_sequence<binding_error_kind_count>{});

}  // namespace

const char* variant_name(BindingErrorKind kind) noexcept { return info(kind).name; }
const char* exception_class_name(BindingErrorKind kind) noexcept { return info(kind).class_name; }

BindingLayerError BindingLayerError::plain(BindingErrorKind kind) { return BindingLayerError(kind); }

BindingLayerError BindingLayerError::wrap(BindingErrorKind kind, std::string display,
                                          std::optional<std::string> debug) {
  BindingLayerError error(kind);
  error.text_ = std::move(display);
  error.debug_ = std::move(debug);
  return error;
}

// Messages "a" and "b" give the debug text ["a", "b"], each quoted and escaped; an empty chain
// gives []. The list is kept as the debug form, so `debug` prints it without quoting it again.
BindingLayerError BindingLayerError::chain(BindingErrorKind kind, const ErrorChain& chain) {
  std::string debug = "[";
  for (std::size_t i = 0; i < chain.messages().size(); ++i)
    debug += fmt::format("{}{:?}", i == 0 ? "" : ", ", chain.messages()[i]);
  debug += "]";
  return wrap(kind, chain.to_string(), std::move(debug));
}

BindingLayerError BindingLayerError::python(BindingErrorKind kind, PyErr error) {
  BindingLayerError made(kind);
  made.python_ = std::move(error);
  return made;
}

// The exception fills the format's first placeholder and `text_` the second, so `text_` holds the
// trace here.
BindingLayerError BindingLayerError::stack_binding(PyErr error, std::string stacktrace) {
  BindingLayerError made(BindingErrorKind::StackBinding);
  made.python_ = std::move(error);
  made.text_ = std::move(stacktrace);
  return made;
}

BindingLayerError BindingLayerError::attr_not_callable(BindingErrorKind kind, std::string name) {
  BindingLayerError made(kind);
  made.text_ = std::move(name);
  return made;
}

BindingLayerError BindingLayerError::invalid_timestamp(std::int64_t timestamp) {
  BindingLayerError made(BindingErrorKind::InvalidTimeStamp);
  made.timestamp_ = timestamp;
  return made;
}

std::string BindingLayerError::python_display() const {
  // Kinds of shape PYTHON and STACK must be built with `python` or `stack_binding`; `plain` and
  // `wrap` leave `python_` empty, which panics here once the error is printed.
  if (!python_) kvq::panic(fmt::format("{} error built without its Python exception", variant_name(kind_)));
  return python_->display();
}

std::string BindingLayerError::display() const {
  const VariantInfo& variant = info(kind_);
  switch (variant.shape) {
    case Shape::NONE: return std::string(variant.format);
    case Shape::TIME: return fill(variant.format, std::to_string(timestamp_));
    case Shape::PYTHON: return fill(variant.format, python_display());
    case Shape::STACK: return fill(variant.format, python_display(), text_);
    // SOURCE, CHAIN, NAME and ERROR end up here, since their printable payload is already in
    // `text_`.
    default: return fill(variant.format, text_);
  }
}

std::string BindingLayerError::debug() const {
  const VariantInfo& variant = info(kind_);
  auto quoted = [](const std::string& text) { return fmt::format("{:?}", text); };
  switch (variant.shape) {
    case Shape::NONE: return variant.name;
    // Doubled braces print as single ones: timestamp -5 gives InvalidTimeStamp { timestamp: -5 }.
    case Shape::TIME: return fmt::format("{} {{ timestamp: {} }}", variant.name, timestamp_);
    case Shape::NAME: return fmt::format("{} {{ name: {} }}", variant.name, quoted(text_));
    case Shape::PYTHON: return fmt::format("{} {{ source: {} }}", variant.name, quoted(python_display()));
    case Shape::STACK:
      return fmt::format("{} {{ source: {}, stacktrace: {} }}", variant.name, quoted(python_display()), quoted(text_));
    case Shape::ERROR: return fmt::format("{} {{ error: {} }}", variant.name, debug_.value_or(quoted(text_)));
    default: return fmt::format("{} {{ source: {} }}", variant.name, debug_.value_or(quoted(text_)));
  }
}

PyObject* exception_class(BindingErrorKind kind) { return create_exception_class(kind); }

PyErr binding_error_into_pyerr(const BindingLayerError& error) {
  // An interrupt that ended the failing work is what the caller sees.
  if (std::optional<PyErr> interrupt = take_interrupt()) return std::move(*interrupt);
  // Reached only when no interrupt was taken. The lazy exception gets finished text and a getter,
  // so no class is created at this point.
  std::string message = error.display();
  return PyErr::lazy(getters[static_cast<std::size_t>(error.kind())], std::move(message));
}

}  // namespace kvq::py
