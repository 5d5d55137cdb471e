/*
 * Issues Python warnings under a category class that is created once and then reused.
 */
#include "run_warning.hpp"

#include "class_cell.hpp"
#include "document_warning.hpp"
#include "exception_classes.hpp"
#include "py_error.hpp"

namespace kvq::py {

PyObject* run_warning_class() {
  static ClassCell cell;
  return cell.get_or_create([] {
    return package_exception_class("RunWarning", PyExc_UserWarning,
                                   "What a run did otherwise than its document asked: an action that never ran.");
  });
}

void warn_run(std::string_view text) {
  PyObject* category = run_warning_class();
  // Without a category there is nothing to warn with; the creation error is pending, and callers
  // see it as a throw.
  if (category == nullptr) throw ErrorAlreadySet{};
  warn_as(category, text);
}

}  // namespace kvq::py
