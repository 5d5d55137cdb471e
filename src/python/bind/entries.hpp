#pragma once
// The functions the interpreter calls for declared methods and properties. Each is
// compiled from one declaration: it matches the arguments by the declared names,
// checks and borrows `self` (shared for a const value, exclusive otherwise),
// converts each argument to its parameter's native type, calls the native function
// and converts the result. Parameters of type std::optional<T> may be left out.
#include <array>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "convert.hpp"
#include "fixed_name.hpp"
#include "guard.hpp"
#include "instance.hpp"
#include "kvq/log/format.hpp"

namespace kvq::py::detail {

// Whether a function, or a pointer to a function or member function, is declared
// noexcept. Everything the interpreter calls through the binding's tables may run
// Python code (a call, a dunder of a conversion, a dropped reference's finaliser), and
// the interpreter ends a thread at its end by unwinding it from wherever Python code
// takes the lock back: a noexcept frame on the way would abort the process instead.
template <class F>
struct DeclaredNoexcept : std::false_type {};
template <class R, class... A>
struct DeclaredNoexcept<R(A...) noexcept> : std::true_type {};
template <class R, class... A>
struct DeclaredNoexcept<R (*)(A...) noexcept> : std::true_type {};
template <class R, class C, class... A>
struct DeclaredNoexcept<R (C::*)(A...) noexcept> : std::true_type {};
template <class R, class C, class... A>
struct DeclaredNoexcept<R (C::*)(A...) const noexcept> : std::true_type {};

template <class F>
concept LetsTheEndPass = !DeclaredNoexcept<std::remove_cv_t<F>>::value;

// A free function: every parameter comes from Python.
template <class F>
struct FreeShape;
template <class R, class... A>
struct FreeShape<R (*)(A...)> {
  using Result = R;
  using Parameters = std::tuple<A...>;
};

// A method: a member function, or a free function whose first parameter is the value.
template <class F>
struct MethodShape;
template <class R, class S, class... A>
struct MethodShape<R (*)(S, A...)> {
  using Result = R;
  using Self = S;
  using Parameters = std::tuple<A...>;
};
template <class R, class C, class... A>
struct MethodShape<R (C::*)(A...)> {
  using Result = R;
  using Self = C&;
  using Parameters = std::tuple<A...>;
};
template <class R, class C, class... A>
struct MethodShape<R (C::*)(A...) const> {
  using Result = R;
  using Self = const C&;
  using Parameters = std::tuple<A...>;
};

template <class Parameters, FixedName... Names>
struct ParameterTable;
template <class... A, FixedName... Names>
struct ParameterTable<std::tuple<A...>, Names...> {
  static_assert(sizeof...(A) == sizeof...(Names), "declare one name per parameter");
  static_assert(((!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>) && ...),
                "parameters are converted values: take them by value or const reference");
  using Values = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::array<Parameter, sizeof...(A)> parameters{
      {{Names.text, !is_optional<std::remove_cvref_t<A>>}...}};

  static constexpr bool optional_ones_trail() {
    bool optional_seen = false;
    for (const Parameter& parameter : parameters) {
      if (parameter.required && optional_seen) return false;
      optional_seen |= !parameter.required;
    }
    return true;
  }
  static_assert(optional_ones_trail(), "optional parameters (std::optional) come last");
};

template <class A>
A convert_parameter(const char* name, PyObject* value) {
  if constexpr (is_optional<A>) {
    if (value == nullptr) return std::nullopt;  // not given
  }
  return convert_argument(name, [&] { return from_python<A>(value); });
}

// Converted in parameter order; the first failure ends the call.
template <class... A, std::size_t... I>
std::tuple<A...> convert_parameters(const Parameter* parameters, PyObject* const* matched, std::index_sequence<I...>) {
  return std::tuple<A...>{convert_parameter<A>(parameters[I].name, matched[I])...};
}

template <class Values>
struct Converter;
template <class... A>
struct Converter<std::tuple<A...>> {
  static std::tuple<A...> convert(const Parameter* parameters, PyObject* const* matched) {
    return convert_parameters<A...>(parameters, matched, std::index_sequence_for<A...>{});
  }
};

// Calls `Fn` with `leading` (the value of a method) and the converted arguments.
template <auto Fn, class Result, class Values, class... Leading>
Ref call_native(Values&& values, Leading&... leading) {
  auto invoke = [&](auto&&... arguments) -> Result {
    return std::invoke(Fn, leading..., std::forward<decltype(arguments)>(arguments)...);
  };
  if constexpr (std::is_void_v<Result>) {
    std::apply(invoke, std::forward<Values>(values));
    return none();
  } else {
    return to_python(std::apply(invoke, std::forward<Values>(values)));
  }
}

// A value that a Python call may share with threads it starts (a handle lent to the
// call) opts in with `static constexpr bool kSharedWithThreads = true`: while one of its
// methods has it borrowed, that thread's log lines never wait through the log's hook,
// which lets go of the interpreter lock, and another thread would find it borrowed.
template <class T>
concept SharedWithThreads = requires { requires T::kSharedWithThreads; };

struct NoHold {};

template <class T>
using HoldWhileBorrowed = std::conditional_t<SharedWithThreads<T>, log::WaitsHeldOff, NoHold>;

template <class Self, class T>
auto borrow_for(Instance<T>& instance) {
  if constexpr (std::is_const_v<std::remove_reference_t<Self>>) {
    return instance.borrow();
  } else {
    return instance.borrow_mut();
  }
}

// `Owner`: the address of the method's ClassDecl<T>, or nullptr for a module function.
template <auto Owner, FixedName Name, auto Fn, bool Bound, FixedName... Names>
struct CallEntry {
  static_assert(LetsTheEndPass<decltype(Fn)>, "a function Python calls runs Python code: it may not be noexcept");
  using Shape = std::conditional_t<Bound, MethodShape<decltype(Fn)>, FreeShape<decltype(Fn)>>;
  using Table = ParameterTable<typename Shape::Parameters, Names...>;
  static constexpr std::size_t count = sizeof...(Names);
  static constexpr FunctionSignature signature{Owner, Name.text, Table::parameters};

  static Ref run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, count> matched{};
    if constexpr (count > 0) extract_arguments(signature, args, nargs, kwnames, matched.data());
    using Values = typename Table::Values;
    if constexpr (Bound) {
      using Value = typename std::remove_pointer_t<decltype(Owner)>::Value;
      static_assert(std::is_same_v<std::remove_cvref_t<typename Shape::Self>, Value>,
                    "a method works on its class's value: take it as T& or const T&");
      [[maybe_unused]] const HoldWhileBorrowed<Value> waits;
      auto borrow = borrow_for<typename Shape::Self>(*instance_of(*Owner, self));
      auto& value = *borrow;
      return call_native<Fn, typename Shape::Result>(
          Converter<Values>::convert(Table::parameters.data(), matched.data()), value);
    } else {
      return call_native<Fn, typename Shape::Result>(
          Converter<Values>::convert(Table::parameters.data(), matched.data()));
    }
  }

  static PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] { return run(self, args, nargs, kwnames); });
  }

  static PyObject* noargs(PyObject* self, PyObject*) {
    return guarded_object([&] { return run(self, nullptr, 0, nullptr); });
  }

  static MethodItem item(const char* doc, int extra_flags) {
    if constexpr (count == 0) {
      return {Name.text, &noargs, METH_NOARGS | extra_flags, Bound, Table::parameters, doc};
    } else {
      return {Name.text,
              reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall)),
              METH_FASTCALL | METH_KEYWORDS | extra_flags,
              Bound,
              Table::parameters,
              doc};
    }
  }
};

// The value a setter takes: a data member's type, or a setter function's parameter.
template <class S>
struct SetterShape;
template <class M, class C>
struct SetterShape<M C::*> {
  using Value = M;
};
template <class C, class V>
struct SetterShape<void (C::*)(V)> {
  using Value = std::remove_cvref_t<V>;
};
template <class C, class V>
struct SetterShape<void (*)(C&, V)> {
  using Value = std::remove_cvref_t<V>;
};

template <auto Owner, auto Getter, auto Setter, FixedName Argument>
struct PropertyEntry {
  static_assert(LetsTheEndPass<decltype(Getter)> && LetsTheEndPass<decltype(Setter)>,
                "a property's functions run Python code: they may not be noexcept");
  static PyObject* get(PyObject* self, void*) {
    return guarded_object([&] {
      auto borrow = instance_of(*Owner, self)->borrow();
      return to_python(std::invoke(Getter, *borrow));
    });
  }

  // The value is converted before the instance is touched, so a failed assignment
  // changes nothing.
  static int set(PyObject* self, PyObject* value, void*) {
    return guarded<int>(-1, [&] {
      if (value == nullptr) raise_attribute_error("can't delete attribute");
      using Value = typename SetterShape<decltype(Setter)>::Value;
      Value converted = convert_argument(Argument.text, [&] { return from_python<Value>(value); });
      auto borrow = instance_of(*Owner, self)->borrow_mut();
      if constexpr (std::is_member_object_pointer_v<decltype(Setter)>) {
        (*borrow).*Setter = std::move(converted);
      } else {
        std::invoke(Setter, *borrow, std::move(converted));
      }
      return 0;
    });
  }
};

}  // namespace kvq::py::detail
