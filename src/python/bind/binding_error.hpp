#pragma once
// BindingLayerError: the one error type of the Python-facing code. Each variant has a
// fixed display text and one Python exception class; `into_pyerr` is the single
// conversion to a Python exception.
#include <cstdint>
#include <optional>
#include <string>

#include "binding_error_table.hpp"
#include "kvq/base/error_chain.hpp"
#include "py_error.hpp"

namespace kvq::py {

enum class BindingErrorKind : std::uint8_t {
#define KVQ_X(variant, cls, format, shape) variant,
  KVQ_BINDING_ERRORS(KVQ_X)
#undef KVQ_X
};
// Counted from the table; the variants are fixed, so a lost or extra row fails here.
inline constexpr int binding_error_kind_count = 0
#define KVQ_X(variant, cls, format, shape) +1
    KVQ_BINDING_ERRORS(KVQ_X)
#undef KVQ_X
    ;
static_assert(binding_error_kind_count == 29, "BindingLayerError has exactly 29 variants");

// Facts of a variant from the table.
const char* variant_name(BindingErrorKind kind) noexcept;
const char* exception_class_name(BindingErrorKind kind) noexcept;

class BindingLayerError {
 public:
  // No payload (GuardDropped, DownCastPayload, DownCastProtocol, MutexLockFailed).
  static BindingLayerError plain(BindingErrorKind kind);
  // Another component's error, by its display text (and debug form, if it has one).
  static BindingLayerError wrap(BindingErrorKind kind, std::string display, std::optional<std::string> debug = {});
  static BindingLayerError chain(BindingErrorKind kind, const ErrorChain& chain);
  // A Python exception raised by user code (ProtocolFactory, Binding).
  static BindingLayerError python(BindingErrorKind kind, PyErr error);
  static BindingLayerError stack_binding(PyErr error, std::string stacktrace);
  static BindingLayerError attr_not_callable(BindingErrorKind kind, std::string name);
  static BindingLayerError invalid_timestamp(std::int64_t timestamp);

  BindingErrorKind kind() const noexcept { return kind_; }
  // The message: the variant's text with its payload (needs the interpreter lock
  // when the payload is a Python exception).
  std::string display() const;
  // "Variant", or "Variant { field: debug, ... }".
  std::string debug() const;

 private:
  explicit BindingLayerError(BindingErrorKind kind) : kind_(kind) {}
  // The Python payload's text; a variant that carries one built without it panics.
  std::string python_display() const;
  BindingErrorKind kind_;
  std::string text_;                     // payload display text (or name / stack trace)
  std::optional<std::string> debug_;     // payload debug form, when it differs from a quoted text
  mutable std::optional<PyErr> python_;  // Python payload (rendering may materialise it)
  std::int64_t timestamp_ = 0;
};

// The exception class of `kind` (borrowed), made by the package's private module on
// first use (see exception_classes.hpp). Panics with "Failed to initialize new
// exception type." when the interpreter cannot create it.
PyObject* exception_class(BindingErrorKind kind);

// The pending Python exception for `error`: its class is looked up (and created)
// only when it is raised; the message is fixed now.
PyErr binding_error_into_pyerr(const BindingLayerError& error);

}  // namespace kvq::py
