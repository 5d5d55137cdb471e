#include "protocols/any_py_class.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/convert.hpp"
#include "bind/deferred_drops.hpp"
#include "bind/gil.hpp"
#include "kvq/base/panic.hpp"
#include "protocols/py_call.hpp"

namespace kvq::python {
namespace {

std::string traceback_text(py::PyErr error) { return format_python_traceback(std::move(error)).display(); }

// Runs `call` on the module dill's function `name`; a failed import or lookup is
// its Python error's text, a raised call the text `failure` makes of its error. Pickling runs the user's own code
// (__getstate__, __reduce__, __setstate__) and any Python code lets a signal's handler
// run: a KeyboardInterrupt or SystemExit is kept, as in every other call into Python,
// so that the caller gets it in place of the error.
template <class Call>
std::expected<py::Ref, std::string> call_dill(const char* name, Call&& call, std::string (*failure)(py::PyErr)) {
  py::Ref module = py::Ref::steal(PyImport_ImportModule("dill"));
  if (!module) return std::unexpected(fetch_callback_error().display());
  py::Ref function = py::Ref::steal(PyObject_GetAttrString(module.get(), name));
  if (!function) return std::unexpected(fetch_callback_error().display());
  py::Ref result = py::Ref::steal(call(function.get()));
  if (!result) return std::unexpected(failure(fetch_callback_error()));
  return result;
}

// A saved object whose class lives in a module this process cannot import names that
// module: its traceback runs inside the unpickler and helps nobody find the fix.
std::string loads_failure(py::PyErr error) {
  if (!error.matches(PyExc_ImportError)) return traceback_text(std::move(error));
  std::string text = error.display();
  py::Ref value = std::move(error).value();
  py::Ref module = value ? py::Ref::steal(PyObject_GetAttrString(value.get(), "name")) : py::Ref();
  const char* name = module && PyUnicode_Check(module.get()) != 0 ? PyUnicode_AsUTF8(module.get()) : nullptr;
  if (name == nullptr) {
    PyErr_Clear();
    return text;
  }
  return fmt::format(
      "a saved Python object's class is defined in the module `{}`, which cannot be imported here ({}): make "
      "that module importable (on `sys.path`) before restoring",
      name, text);
}

std::expected<py::Ref, std::string> dill_loads(const std::vector<std::uint8_t>& bytes) {
  PythonLock lock;
  py::Ref data = py::Ref::steal(
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size())));
  if (!data) return std::unexpected(py::PyErr::fetch().display());
  return call_dill("loads", [&](PyObject* loads) { return PyObject_CallOneArg(loads, data.get()); }, &loads_failure);
}

}  // namespace

std::string object_debug(PyObject* object) { return fmt::format("Py({})", fmt::ptr(object)); }

PythonLock::PythonLock() { py::drop_deferred(); }

AnyPyClass::AnyPyClass(const AnyPyClass& other) {
  PythonLock lock;
  object_ = other.object_;
}

AnyPyClass& AnyPyClass::operator=(const AnyPyClass& other) {
  if (this != &other) {
    PythonLock lock;
    object_ = other.object_;
  }
  return *this;
}

AnyPyClass& AnyPyClass::operator=(AnyPyClass&& other) {
  if (this != &other) {
    reset();
    object_ = std::move(other.object_);
  }
  return *this;
}

AnyPyClass::~AnyPyClass() noexcept { reset(); }

// The holder lives in the engine's state, whose destructors and containers are
// noexcept: the object is counted down where the interpreter's end can pass, never here.
void AnyPyClass::reset() noexcept {
  PyObject* object = object_.release();
  if (object == nullptr) return;
  if (Py_IsInitialized() == 0) return;  // the interpreter is gone; nothing left to release
  py::drop_later(object);
}

std::string AnyPyClass::debug_text() const { return fmt::format("AnyPyClass {{ object: {} }}", object_debug(get())); }

std::expected<std::vector<std::uint8_t>, std::string> dill_dumps(PyObject* object) {
  PythonLock lock;
  auto dumped =
      call_dill("dumps", [&](PyObject* dumps) { return PyObject_CallOneArg(dumps, object); }, &traceback_text);
  if (!dumped) return std::unexpected(std::move(dumped.error()));
  PyObject* result = dumped->get();
  if (PyBytes_Check(result) != 0) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(result));
    return std::vector<std::uint8_t>(data, data + PyBytes_GET_SIZE(result));
  }
  try {
    return py::from_python<std::vector<std::uint8_t>>(result);
  } catch (const py::ErrorAlreadySet&) {
    return std::unexpected(py::PyErr::fetch().display());
  }
}

std::string PyObjectPayload::debug_text() const {
  return fmt::format("Payload {{ inner: {} }}", object_debug(inner.get()));
}

std::unique_ptr<sim::TxRequestPayload> PyObjectPayload::clone() const {
  return std::make_unique<PyObjectPayload>(*this);
}

serial::Value PyObjectPayload::write_body(const serial::WriteContext& w) const {
  return serial::Codec<AnyPyClass>::write(inner, w);
}

std::optional<serial::Value> PyObjectPayload::json_value() const {
  auto bytes = dill_dumps(inner.get());
  if (!bytes) return serial::Value::null();
  return serial::bytes_as_array(*bytes);
}

namespace {

// Registered while the module loads: a registry is sealed by its first read.
const bool kPayloadTagRegistered = [] {
  auto read = [](serial::Reader& body) -> std::expected<sim::TxRequestPayloadPtr, serial::Error> {
    auto object = serial::Codec<AnyPyClass>::read(body);
    if (!object) return std::unexpected(std::move(object.error()));
    return std::make_unique<PyObjectPayload>(std::move(*object));
  };
  if (auto added = sim::tx_request_payload_registry().add(PyObjectPayload::kTag, read); !added)
    kvq::panic(added.error().text());
  return true;
}();

}  // namespace

}  // namespace kvq::python

namespace kvq::serial {

std::expected<python::AnyPyClass, Error> Codec<python::AnyPyClass>::read(Reader& r) {
  auto bytes = read_byte_array(r);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto object = python::dill_loads(*bytes);
  if (!object) return std::unexpected(r.fail(errors::custom(std::move(object.error()))));
  return python::AnyPyClass(std::move(*object));
}

Value Codec<python::AnyPyClass>::write(const python::AnyPyClass& x, const WriteContext&) {
  auto bytes = python::dill_dumps(x.get());
  if (!bytes) {
    python::PythonLock lock;
    py::raise(py::binding_error_into_pyerr(py::BindingLayerError::wrap(py::BindingErrorKind::Json, bytes.error())));
  }
  return bytes_as_array(*bytes);
}

}  // namespace kvq::serial
