/*
 * Lets the simulator's build use a factory written in Python. `make_protocol_factory_binding`
 * tests the object and reads its id once; after that the engine asks for schemas, which Python
 * returns as text, and calls `build` with the configuration values and handles to the builder's
 * state. The pair of lists that comes back is turned into protocol and generator bindings. State
 * and time are lent to Python for the length of one `build` only.
 */
#include "protocols/protocol_factory_binding.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "bind/convert.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/engine/builder/build_step_context.hpp"
#include "kvq/engine/state/shared_state_debug.hpp"
#include "kvq/log/log.hpp"
#include "kvq/revertible/owned_ref.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/simulation_time_codec.hpp"
#include "protocols/any_py_class.hpp"
#include "protocols/protocol_binding.hpp"
#include "protocols/py_call.hpp"
#include "protocols/py_call_results.hpp"
#include "protocols/py_call_shims.hpp"
#include "protocols/tx_generator_binding.hpp"
#include "shared_state/shared_state_handles.hpp"
#include "values/log_return.hpp"
#include "values/pythonize.hpp"
#include "values/simulation_clock.hpp"

namespace kvq::python {
namespace {

// Each method runs in a span named after it under this target, which its events share.
constexpr const char* kFactoryTarget = "kvq_sdk::object_binding::protocol_factory_binding";

// Holds one reference to the user's object and an id that was validated beforehand. Its methods
// are const for the engine, yet each Python call may change the object behind `inner_`.
class ProtocolFactoryBinding final : public config::ProtocolFactory {
 public:
  ProtocolFactoryBinding(AnyPyClass inner, core::Identifier id) : inner_(std::move(inner)), id_(std::move(id)) {}

  std::string debug_text() const override {
    return fmt::format("ProtocolFactoryBinding {{ inner: {}, id: Identifier({}) }}", object_debug(inner_.get()),
                       core::debug_quote(id_.as_str()));
  }
  // A factory written in Python is not saved: a simulator saved after its build
  // holds what the factory built, not the factory.
  std::expected<serial::Value, serial::Error> write(const serial::WriteContext&) const override {
    // An error and not a null value, so a write that reaches a Python factory fails visibly
    // instead of storing a document without it.
    return std::unexpected(
        serial::errors::custom(fmt::format("the Python protocol factory `{}` has no saved form", id_)));
  }
  const core::Identifier& id() const override { return id_; }
  config::ObtainedSchema simulation_schema() const override {
    auto span = KVQ_TRACE_SPAN(kFactoryTarget, "simulation_schema");
    return schema(method::simulation_schema);
  }
  config::ObtainedSchema backtest_schema() const override {
    auto span = KVQ_TRACE_SPAN(kFactoryTarget, "backtest_schema");
    return schema(method::backtest_schema);
  }
  config::ObtainedSchema common_schema() const override {
    auto span = KVQ_TRACE_SPAN(kFactoryTarget, "common_schema");
    return schema(method::common_schema);
  }
  std::expected<config::FactoryOutput, ErrorChain> build(config::FactoryContext& context, serial::Value common,
                                                         bool is_backtest, serial::Value entry) const override;

 private:
  // The method's text read as a schema. A method that raises or gives something
  // that is no schema leaves the factory without one, which fails the build
  // ("Protocol provided an invalid config for …") instead of accepting any value.
  config::ObtainedSchema schema(MethodName& name) const;
  // The protocols and generators of `build`'s result, converted in order.
  Bound<config::FactoryOutput> read_output(PyObject* result) const;

  // Kept by value, so the Python object lives at least as long as this binding, even if the script
  // drops its own reference.
  AnyPyClass inner_;
  core::Identifier id_;
};

// Asks Python anew on each call and caches nothing. There are two ways to fail: the call or its
// text, reported through the binding error's display text, and the text's content, reported by
// `read_root_schema`.
config::ObtainedSchema ProtocolFactoryBinding::schema(MethodName& name) const {
  PythonLock lock;
  // The helper for id texts serves here too, since a schema method is likewise called without
  // arguments and answers with a text.
  auto text = read_id_text(inner_.get(), name);
  if (!text) return std::unexpected(ErrorChain(text.error().display()));
  KVQ_LOG_RETURN(trace, kFactoryTarget, *text);
  return config::read_root_schema(*text);
}

// The whole result is split into two lists of references first; only then is each object bound.
// Empty lists are fine and give an output without protocols or generators.
Bound<config::FactoryOutput> ProtocolFactoryBinding::read_output(PyObject* result) const {
  auto lists = read_result(
      [&] {
        auto [protocols, generators] = read_pair(result, "build", "(protocols, generators)");
        return std::pair(py::from_python<std::vector<py::Ref>>(protocols),
                         py::from_python<std::vector<py::Ref>>(generators));
      },
      py::BindingErrorKind::ProtocolFactory);
  if (!lists) return std::unexpected(std::move(lists.error()));
  config::FactoryOutput output;
  // List order is kept. The first object that fails ends the conversion, and the bindings made so
  // far are dropped with `output`, so the caller gets the full set or an error. Each `from_py`
  // calls back into Python for the object's id.
  for (const py::Ref& protocol : lists->first) {
    auto binding = ProtocolBinding::from_py(protocol.get());
    if (!binding) return std::unexpected(std::move(binding.error()));
    output.protocols.push_back(std::move(*binding));
  }
  for (const py::Ref& generator : lists->second) {
    auto binding = TxGeneratorBinding::from_py(generator.get());
    if (!binding) return std::unexpected(std::move(binding.error()));
    output.generators.push_back(std::move(*binding));
  }
  return output;
}

// Runs the user's `build` once and converts what it returns. `common` and `entry` reach Python as
// ordinary Python objects, while time and state go in as handles to the engine's own.
std::expected<config::FactoryOutput, ErrorChain> ProtocolFactoryBinding::build(config::FactoryContext& context,
                                                                               serial::Value common, bool is_backtest,
                                                                               serial::Value entry) const {
  auto span = KVQ_TRACE_SPAN(kFactoryTarget, "build");
  // The general context has no builder state to lend, so the concrete step is needed. Another kind
  // of context is a mistake in the engine's code and not in the user's factory, hence a panic and
  // no error value.
  auto* step = context.as<engine::BuildStepContext>();
  if (step == nullptr) kvq::panic("a Python factory is built only by the simulator's build");
  // The builder state's debug text masks the market-data client's passwords and keys.
  KVQ_TRACE(kFactoryTarget, "{}", serial::write_json(entry, serial::JsonStyle::Pretty).value_or(""));
  KVQ_TRACE(kFactoryTarget, "{}", sim::debug_string(step->time()));
  KVQ_TRACE(kFactoryTarget, "{}", engine::debug_string(step->state()));
  PythonLock lock;
  // Lent for changing, so that the factory can add to the shared state while it builds. The lock
  // is taken first because the loan creates a Python handle.
  SharedStateLoan loan = lend_mut_builder_shared_state(step->state());
  auto [time_guard, time] = revertible::lend(step->time());
  // Leaving the lambda by any return drops the argument objects and still reaches the two releases
  // below; a plain early return from `build` would pass them by.
  auto output = [&]() -> Bound<config::FactoryOutput> {
    auto common_value = pythonize(common);
    if (!common_value)
      return std::unexpected(py::BindingLayerError::wrap(py::BindingErrorKind::PyConversion, common_value.error()));
    auto entry_value = pythonize(entry);
    if (!entry_value)
      return std::unexpected(py::BindingLayerError::wrap(py::BindingErrorKind::PyConversion, entry_value.error()));
    py::Ref time_object = wrap_simulation_time(time);
    py::Ref flag = py::to_py_bool(is_backtest);
    // The order is the one the Python method must accept: time, state, common values, the backtest
    // flag, then this factory's entry. These five arguments are the most `call_method` takes.
    auto result =
        call_method(inner_.get(), method::build,
                    {time_object.get(), loan.handle.get(), common_value->get(), flag.get(), entry_value->get()});
    if (!result) return std::unexpected(std::move(result.error()));
    // Read inside the lambda, while the loans are still open, because binding the returned objects
    // calls their `id()`, and that code may still use the handles it was given.
    return read_output(result->get());
  }();
  // Ends the loans on success and failure alike; handles that Python kept must not reach the
  // step's time or state once the build moves on.
  time_guard.release();
  loan.release();
  if (!output) return std::unexpected(ErrorChain(output.error().display()));
  KVQ_LOG_RETURN(trace, kFactoryTarget,
                 fmt::format("({} protocols, {} generators)", output->protocols.size(), output->generators.size()));
  return std::move(*output);
}

}  // namespace

// Tests all the methods before calling `id()`, so a factory that lacks `build` is refused when the
// adapter is made and not in the middle of a simulator build.
std::expected<std::shared_ptr<const config::ProtocolFactory>, py::BindingLayerError> make_protocol_factory_binding(
    PyObject* py_object) {
  if (auto tested = check_callable_attrs(py_object, factory_methods); !tested)
    return std::unexpected(std::move(tested.error()));
  auto result = call_method(py_object, method::factory_id);
  if (!result) return std::unexpected(std::move(result.error()));
  auto text =
      read_result([&] { return std::string(py::as_str(result->get())); }, py::BindingErrorKind::ProtocolFactory);
  if (!text) return std::unexpected(std::move(text.error()));
  // Being a str is not enough: the text must also form an identifier, and a failure there has its
  // own error kind to tell it from a wrong type.
  auto id = core::Identifier::create(*text);
  if (!id)
    return std::unexpected(py::BindingLayerError::wrap(py::BindingErrorKind::Validation, id.error().to_string()));
  return std::make_shared<const ProtocolFactoryBinding>(AnyPyClass(py::Ref::borrow(py_object)), std::move(*id));
}

}  // namespace kvq::python
