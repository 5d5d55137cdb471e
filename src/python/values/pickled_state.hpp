#pragma once
// What the pickled record classes share: their state travels as a Python `bytes`
// object holding one MessagePack value.
#include <expected>
#include <string>
#include <string_view>

#include "bind/py_error.hpp"

namespace kvq::python {

// A new `bytes` object holding `packed`.
py::Ref state_bytes(std::string_view packed);

// The content of `state` (valid while it lives) when it is `bytes` or a subclass;
// otherwise the binding layer's conversion text naming `PyBytes` as the target.
std::expected<std::string_view, std::string> state_content(PyObject* state);

// The content of `state`, or the binding layer's TypeError naming `PyBytes`.
std::string_view state_content_or_raise(PyObject* state);

// `__setstate__` of a record class: decodes `state` with `read` and replaces `target`
// as a whole. TypeError for a state that is not bytes, ValueError with the decoder's
// text for bytes that do not decode; `target` is unchanged on either failure.
template <class T, class Read>
void restore_state(T& target, PyObject* state, Read read) {
  auto decoded = read(state_content_or_raise(state));
  if (!decoded) py::raise_value_error(decoded.error().text());
  target = *std::move(decoded);
}

}  // namespace kvq::python
