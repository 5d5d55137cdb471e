#pragma once
// A declared constructor: `constructor<Class, &make, "a", "b">()` is the class's
// `tp_new` slot. `make` takes the converted arguments and returns the class's value;
// the arguments are matched by position or keyword like a method's, with errors
// naming "Class.__new__()".
//
//   auto block = py::block<description_class>(py::constructor<description_class, &make, "ids">());
#include <tuple>
#include <utility>
#include <vector>

#include "declare.hpp"

namespace kvq::py {
namespace detail {

template <auto& Class, auto Fn, FixedName... Names>
struct ConstructorEntry {
  static_assert(LetsTheEndPass<decltype(Fn)>, "a constructor runs Python code: it may not be noexcept");
  using Shape = FreeShape<decltype(Fn)>;
  using Table = ParameterTable<typename Shape::Parameters, Names...>;
  static constexpr FunctionSignature signature{&Class, "__new__", Table::parameters};

  static PyObject* new_instance(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
      // The call arrives as a tuple and a dict; lay it out as a fast call.
      std::vector<PyObject*> stack(&PyTuple_GET_ITEM(args, 0), &PyTuple_GET_ITEM(args, 0) + PyTuple_GET_SIZE(args));
      Ref kwnames;
      if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
        kwnames = check(PyTuple_New(PyDict_GET_SIZE(kwargs)));
        Py_ssize_t position = 0;
        Py_ssize_t index = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &position, &key, &value)) {
          PyTuple_SET_ITEM(kwnames.get(), index++, Py_NewRef(key));
          stack.push_back(value);
        }
      }
      std::array<PyObject*, sizeof...(Names)> matched{};
      extract_arguments(signature, stack.data(), PyTuple_GET_SIZE(args), kwnames.get(), matched.data());
      auto values = Converter<typename Table::Values>::convert(Table::parameters.data(), matched.data());
      return construct_instance(type, std::apply(Fn, std::move(values)));
    });
  }
};

}  // namespace detail

template <auto& Class, auto Fn, FixedName... Parameters>
detail::SlotRecipe constructor() {
  return {{Py_tp_new, reinterpret_cast<void*>(&detail::ConstructorEntry<Class, Fn, Parameters...>::new_instance)}};
}

}  // namespace kvq::py
