/*
 * Carries a transaction request between its Python form and the engine's form, in both directions.
 * Going in, the attributes are read off a Python object, then protocol, sender and payload are
 * converted in that order, and the first failure is returned as a value. Coming out, only a
 * payload that wraps a Python object is accepted. Both crossings log their outcome, success or
 * error, just before returning it. The bound class at the bottom builds and edits the loose form
 * without checks, so a malformed protocol or sender goes unnoticed until the request crosses.
 */
#include "protocols/tx_request.hpp"

#include <fmt/format.h>

#include <string_view>

#include "bind/constructor.hpp"
#include "bind/declare.hpp"
#include "kvq/log/log.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "protocols/any_py_class.hpp"
#include "values/eth_addr_text.hpp"
#include "values/log_return.hpp"
#include "values/py_value.hpp"

namespace kvq::python {

// The signature text is written by hand and has to match the parameter names of the constructor
// registered at the bottom; order is absent from both.
constinit py::ClassDecl<PyTxRequest> tx_request_class{{.name = "TxRequest",
                                                       .module = "kvq_sdk",
                                                       .doc = "mirror of [`simulator::TxRequest`]",
                                                       .text_signature = "(protocol, source, sender, payload)"}};

py::Ref wrap_tx_request(PyTxRequest request) { return py::wrap(tx_request_class, std::move(request)); }

namespace {

using py::BindingErrorKind;
using py::BindingLayerError;

// A field that does not convert fails as "failed to extract field PyTxRequest.<name>",
// with the conversion's error as its cause.
template <class T>
T extract_field(PyObject* object, const char* name) {
  // The lookup sits outside the try, so an error raised by the attribute access itself keeps its
  // own type; only a failed conversion is rewrapped.
  py::Ref value = py::check(PyObject_GetAttrString(object, name));
  try {
    return py::from_python<T>(value.get());
  } catch (const py::ErrorAlreadySet&) {
    // The pending error is taken out first, because PyObject_CallFunction must not run while an
    // exception is set.
    py::Ref cause = py::PyErr::fetch().value();
    std::string message = fmt::format("failed to extract field PyTxRequest.{}", name);
    py::Ref error = py::check(PyObject_CallFunction(PyExc_TypeError, "s", message.c_str()));
    // PyException_SetCause steals the reference it is given, hence release() and not get().
    PyException_SetCause(error.get(), cause.release());
    PyErr_SetObject(PyExc_TypeError, error.get());
    throw py::ErrorAlreadySet{};
  }
}

// A payload that does not convert names the request's source and the place in it.
std::expected<sim::TxRequestPayloadPtr, BindingLayerError> payload_to_engine(py::Ref payload, std::string_view source) {
  // Dict subclasses count as dicts too. The content is converted in two steps, Python object to
  // neutral value to GenericPayload, and either step can fail with PyConversion.
  if (PyDict_Check(payload.get())) {
    auto value = py_to_value(payload.get());
    if (!value)
      return std::unexpected(BindingLayerError::wrap(
          BindingErrorKind::PyConversion,
          fmt::format("TxRequest from {}: payload {}", serial::quoted_for_message(source, serial::Secrets::none()),
                      value.error())));
    auto generic = serial::from_value<sim::GenericPayload>(*value);
    if (!generic)
      return std::unexpected(BindingLayerError::wrap(BindingErrorKind::PyConversion, generic.error().text()));
    return std::make_unique<sim::GenericPayload>(*std::move(generic));
  }
  // PyObject_HasAttrString treats a failing lookup as a missing attribute and leaves no exception
  // pending, so this failure can travel as a plain value.
  if (!PyObject_HasAttrString(payload.get(), "__class__")) {
    return std::unexpected(BindingLayerError::plain(BindingErrorKind::DownCastPayload));
  }
  // The reference is moved in and the object's content is not copied, so the way back can hand out
  // the very same object.
  return std::make_unique<PyObjectPayload>(AnyPyClass(std::move(payload)));
}

// The order of the steps decides which error a caller sees: with both a bad protocol and a bad
// sender, only the protocol's Parse error comes back.
std::expected<sim::TxRequest, BindingLayerError> convert_to_engine(PyTxRequest request) {
  auto protocol = core::IdentifierOrAddr::from_str(request.protocol);
  if (!protocol) return std::unexpected(BindingLayerError::wrap(BindingErrorKind::Parse, protocol.error().to_string()));
  auto sender = parse_eth_addr_text(request.sender);
  // An agent's name in place of its address is the slip this meets most.
  if (!sender)
    return std::unexpected(BindingLayerError::wrap(
        BindingErrorKind::ParseAddr,
        fmt::format("TxRequest.sender: expected an address, 0x and 40 hexadecimal digits, not {} (a document's "
                    "agent's address is state.agent_name_to_addr(name)): {}",
                    serial::quoted_for_message(request.sender, serial::Secrets::none()), kAddrParseFailed)));
  // Only the payload is moved out here. The source stays intact, both for the message and for the
  // engine request built below.
  auto payload = payload_to_engine(std::move(request.payload), request.source);
  if (!payload) return std::unexpected(std::move(payload.error()));
  return sim::TxRequest(*std::move(protocol), core::ArcStr(request.source), *sender, request.order,
                        *std::move(payload));
}

// Calls `debug_ok` for a success only; a failure is printed through the error's own debug text,
// giving "Ok(...)" or "Err(...)".
template <class T>
std::string outcome_text(const std::expected<T, BindingLayerError>& outcome, auto&& debug_ok) {
  return outcome ? fmt::format("Ok({})", debug_ok(*outcome)) : fmt::format("Err({})", outcome.error().debug());
}

// The payload is shown as an address, so writing a log line never runs the object's own Python
// repr.
std::string debug_string(const PyTxRequest& request) {
  return fmt::format("PyTxRequest {{ protocol: {:?}, source: {:?}, sender: {:?}, order: {}, payload: Py({}) }}",
                     request.protocol, request.source, request.sender, request.order,
                     static_cast<const void*>(request.payload.get()));
}

// The plain constructor fixes order at 0.0; another value comes from new_with_order or from
// setting the property afterwards.
PyTxRequest make_tx_request(std::string protocol, std::string source, std::string sender, py::Ref payload) {
  return {std::move(protocol), std::move(source), std::move(sender), 0.0, std::move(payload)};
}

py::Ref new_with_order(std::string protocol, std::string source, std::string sender, double order, py::Ref payload) {
  return wrap_tx_request({std::move(protocol), std::move(source), std::move(sender), order, std::move(payload)});
}

// Nothing random is drawn: the sender is the address the engine derives from the source as a name.
py::Ref new_random(std::string protocol, std::string source, py::Ref payload) {
  // The sender must be derived before `source` is moved in the next statement, which would
  // otherwise leave an unspecified text to derive from.
  std::string sender = sim::address_from_name(source).checksummed();
  return wrap_tx_request({std::move(protocol), std::move(source), std::move(sender), 0.0, std::move(payload)});
}

py::Ref payload_of(const PyTxRequest& request) { return request.payload; }
void set_payload(PyTxRequest& request, py::Ref payload) { request.payload = std::move(payload); }

// Each property is given a reader and a writer, so Python can change any field after construction,
// and the new value is checked no earlier than the crossing.
auto tx_request_block = py::block<tx_request_class>(
    py::constructor<tx_request_class, &make_tx_request, "protocol", "source", "sender", "payload">(),
    py::static_method<"new_with_order", &new_with_order, "protocol", "source", "sender", "order", "payload">(),
    py::static_method<"new_random", &new_random, "protocol", "source", "payload">(),
    py::property<"protocol", &PyTxRequest::protocol, &PyTxRequest::protocol, "protocol">(),
    py::property<"source", &PyTxRequest::source, &PyTxRequest::source, "source">(),
    py::property<"sender", &PyTxRequest::sender, &PyTxRequest::sender, "sender">(),
    py::property<"order", &PyTxRequest::order, &PyTxRequest::order, "order">(),
    py::property<"payload", &payload_of, &set_payload, "payload">());

}  // namespace

// Fields are read one after the other, so an object with several bad fields reports the first in
// this order. On a look-alike each read may run Python code, such as a property.
PyTxRequest extract_py_tx_request(PyObject* object) {
  PyTxRequest request;
  request.protocol = extract_field<std::string>(object, "protocol");
  request.source = extract_field<std::string>(object, "source");
  request.sender = extract_field<std::string>(object, "sender");
  request.order = extract_field<double>(object, "order");
  request.payload = extract_field<py::Ref>(object, "payload");
  return request;
}

// The conversion sits in a function of its own so that each of its early returns still passes
// through the single log statement here.
std::expected<sim::TxRequest, BindingLayerError> tx_request_to_engine(PyTxRequest request) {
  auto span = KVQ_TRACE_SPAN("kvq_sdk::tx_request", "try_into");
  auto outcome = convert_to_engine(std::move(request));
  KVQ_LOG_RETURN(trace, "kvq_sdk::tx_request",
                 outcome_text(outcome, [](const sim::TxRequest& r) { return sim::debug_string(r); }));
  return outcome;
}

std::expected<PyTxRequest, BindingLayerError> tx_request_from_engine(sim::TxRequest request) {
  auto span = KVQ_TRACE_SPAN("kvq_sdk::tx_request", "try_from");
  auto converted = [&]() -> std::expected<PyTxRequest, BindingLayerError> {
    // A request that went in with a dict carries a GenericPayload, so this cast gives null and the
    // request cannot come back as a PyTxRequest.
    const auto* payload = request.payload->as<PyObjectPayload>();
    if (payload == nullptr) return std::unexpected(BindingLayerError::plain(BindingErrorKind::DownCastPayload));
    // `request` is a by-value parameter and gives up its payload when this function ends, so the
    // result needs its own reference to the Python object.
    return PyTxRequest{std::string(request.protocol.as_str()), std::string(request.source.as_str()),
                       request.sender.checksummed(), request.order, py::Ref::borrow(payload->inner.get())};
  };
  std::expected<PyTxRequest, BindingLayerError> outcome = converted();
  KVQ_LOG_RETURN(trace, "kvq_sdk::tx_request", outcome_text(outcome, &debug_string));
  return outcome;
}

}  // namespace kvq::python
