#pragma once
// User Python objects inside engine state: the protocol or generator a binding
// holds (`AnyPyClass`) and a request payload that is an arbitrary Python object
// (`PyObjectPayload`, type tag "PyObject"). In a saved simulation each is the byte
// string `dill.dumps(obj)` makes of it, written as an array of integers 0 to 255,
// and is recreated with `dill.loads` when the state is read back.
//
// The payload's tag is registered while the module loads. Reading runs `dill.loads`, which executes whatever the bytes
// ask for: a document holding Python objects must come from a trusted source, like a pickle file.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bind/gil.hpp"
#include "bind/ref.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/tx_request_payload.hpp"

namespace kvq::python {

// One strong reference to a Python object. Copies refer to the same object (taking
// the interpreter lock to count it); dropping a holder leaves the count down to where
// the interpreter's end can pass (bind/deferred_drops.hpp): on a thread without the
// lock, until a `PythonLock` is next taken.
class AnyPyClass {
 public:
  explicit AnyPyClass(py::Ref object) : object_(std::move(object)) {}
  AnyPyClass(const AnyPyClass& other);
  AnyPyClass(AnyPyClass&& other) noexcept = default;
  AnyPyClass& operator=(const AnyPyClass& other);
  AnyPyClass& operator=(AnyPyClass&& other);
  // Counts nothing down itself (reset), so the engine's noexcept destructors may hold it.
  ~AnyPyClass() noexcept;

  PyObject* get() const noexcept { return object_.get(); }
  // "AnyPyClass { object: Py(0x…) }"
  std::string debug_text() const;

 private:
  void reset() noexcept;
  py::Ref object_;
};

// "Py(0x…)": a strong reference to a Python object as debug texts show it.
std::string object_debug(PyObject* object);

// The interpreter lock, taken (re-entrantly) around every call into Python from
// engine code; taking it also counts down the references holders left to it.
class PythonLock {
 public:
  PythonLock();

 private:
  py::HeldGil gil_;
};

// A request payload that is a Python object of the user's.
class PyObjectPayload final : public sim::TxRequestPayload {
 public:
  static constexpr std::string_view kTag = "PyObject";

  explicit PyObjectPayload(AnyPyClass object) : inner(std::move(object)) {}

  std::string debug_text() const override;  // "Payload { inner: Py(0x…) }"
  std::unique_ptr<sim::TxRequestPayload> clone() const override;
  std::string_view type_tag() const override { return kTag; }
  // The dill bytes; see Codec<AnyPyClass> for a failure.
  serial::Value write_body(const serial::WriteContext& w) const override;
  // The dill bytes as an array of numbers, or null when dill fails (the error is dropped).
  std::optional<serial::Value> json_value() const override;

  AnyPyClass inner;
};

// The dill bytes of `object`, or the failure's text: the
// import error's "{type}: {message}", or StackBinding's "Error binding: …\n<traceback>"
// when dumps raises. Takes the interpreter lock itself.
std::expected<std::vector<std::uint8_t>, std::string> dill_dumps(PyObject* object);

}  // namespace kvq::python

namespace kvq::serial {

// Reading fails with the reader's error for anything but an array of numbers 0 to
// 255, and with a custom error carrying dill's failure. Writing has no error value:
// when dill fails it raises kvq_sdk.JsonError ("Error json: " and the text of
// `dill_dumps`) and throws py::ErrorAlreadySet, which ends the write and reaches
// the Python method that started it.
template <>
struct Codec<python::AnyPyClass, void> {
  static std::expected<python::AnyPyClass, Error> read(Reader& r);
  static Value write(const python::AnyPyClass& x, const WriteContext& w);
};

}  // namespace kvq::serial
