/*
 * Sorts the arguments of a Python call into one slot per declared parameter and words the
 * TypeErrors for calls that don't fit. extract_arguments fills the slots from positional values,
 * then keywords, and only then looks for required ones still empty. The remaining functions serve
 * the conversion of single values: one builds the text for a wrong type, another puts the
 * argument's name in front of a pending TypeError.
 */
#include "arguments.hpp"

#include <fmt/format.h>

#include <vector>

#include "class_decl.hpp"

namespace kvq::py {
namespace {

// Two names give "'a' and 'b'", three give "'a', 'b', and 'c'".
std::string quoted_list(const std::vector<const char*>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += names.size() > 2 ? ", " : " ";
    if (i != 0 && i + 1 == names.size()) text += "and ";
    text += fmt::format("'{}'", names[i]);
  }
  return text;
}

[[noreturn]] void too_many_positional(const FunctionSignature& signature, Py_ssize_t given) {
  std::size_t max = signature.parameters.size();
  std::size_t required = 0;
  for (const Parameter& p : signature.parameters) required += p.required ? 1 : 0;
  // With one required parameter out of three this reads "from 1 to 3 positional arguments".
  std::string takes = required == max ? fmt::format("{} positional argument{}", max, max == 1 ? "" : "s")
                                      : fmt::format("from {} to {} positional arguments", required, max);
  raise_type_error(
      fmt::format("{} takes {} but {} {} given", signature.display_name(), takes, given, given == 1 ? "was" : "were"));
}

}  // namespace

std::string FunctionSignature::display_name() const {
  return owner != nullptr ? fmt::format("{}.{}()", owner->options.name, function_name)
                          : fmt::format("{}()", function_name);
}

// `out` needs room for one pointer per parameter. The pointers are borrowed from the caller's
// `args`, and an omitted optional parameter stays null.
void extract_arguments(const FunctionSignature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       PyObject** out) {
  const std::size_t count = signature.parameters.size();
  for (std::size_t i = 0; i < count; ++i) out[i] = nullptr;
  // Must come before the copy, which would otherwise write past the end of `out`.
  if (static_cast<std::size_t>(nargs) > count) too_many_positional(signature, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

  Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    const char* name = PyUnicode_AsUTF8(key);
    if (name == nullptr) throw ErrorAlreadySet{};
    std::size_t index = count;
    for (std::size_t i = 0; i < count; ++i)
      if (std::string_view(signature.parameters[i].name) == name) index = i;
    if (index == count)
      raise_type_error(fmt::format("{} got an unexpected keyword argument '{}'", signature.display_name(), name));
    // The slot was filled by position or by an earlier keyword, as in f(1, a=2) where `a` comes
    // first.
    if (out[index] != nullptr)
      raise_type_error(fmt::format("{} got multiple values for argument '{}'", signature.display_name(), name));
    // Keyword values follow the positional ones in `args`, in the order of `kwnames`.
    out[index] = args[nargs + k];
  }

  std::vector<const char*> missing;
  for (std::size_t i = 0; i < count; ++i)
    if (signature.parameters[i].required && out[i] == nullptr) missing.push_back(signature.parameters[i].name);
  if (!missing.empty())
    raise_type_error(fmt::format("{} missing {} required positional argument{}: {}", signature.display_name(),
                                 missing.size(), missing.size() == 1 ? "" : "s", quoted_list(missing)));
}

// Needs a pending Python exception; anything but a TypeError stays pending unchanged.
void rewrap_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyErr cause = PyErr::fetch();
  Ref cause_value = std::move(cause).value();
  Ref text = Ref::steal(PyObject_Str(cause_value.get()));
  const char* message = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (message == nullptr) throw ErrorAlreadySet{};
  std::string full = fmt::format("argument '{}': {}", name, message);
  Ref error =
      Ref::steal(PyObject_CallFunction(PyExc_TypeError, "s#", full.data(), static_cast<Py_ssize_t>(full.size())));
  if (!error) throw ErrorAlreadySet{};
  // PyException_SetCause steals the reference, hence release().
  PyException_SetCause(error.get(), cause_value.release());
  PyErr_SetObject(PyExc_TypeError, error.get());
}

std::string cannot_convert_text(PyObject* value, const char* target_name) {
  Ref name = check(PyType_GetQualName(Py_TYPE(value)));
  // The UTF-8 buffer belongs to `name`, which must outlive the formatting below.
  const char* utf8 = PyUnicode_AsUTF8(name.get());
  if (utf8 == nullptr) throw ErrorAlreadySet{};
  return fmt::format("'{}' object cannot be converted to '{}'", utf8, target_name);
}

void raise_cannot_convert(PyObject* value, const char* target_name) {
  raise_type_error(cannot_convert_text(value, target_name));
}

}  // namespace kvq::py
