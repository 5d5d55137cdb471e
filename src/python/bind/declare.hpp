#pragma once
// Declaring what Python sees, one line per item. A class file reads:
//
//   ClassDecl<Toy> toy_class{{.name = "Toy", .module = "kvq_sdk"}};
//   auto toy_block = block<toy_class>(
//       method<"append", &append, "text", "times">(),    // append($self, text, times=None)
//       static_method<"describe", &describe, "count">(),
//       property<"size", &size>(),                       // read-only
//       property<"label", &Toy::label, &Toy::label>());  // read-write
//
// Each item's name, arity, keyword names, text signature and conversions follow from
// its native function's parameter types; a parameter of type std::optional<T> may be
// left out and shows as "name=None". The block registers itself with its class when
// the module is loaded; the class's type object is built from all its blocks.
#include <array>
#include <cstddef>
#include <span>
#include <type_traits>

#include "entries.hpp"

namespace kvq::py {
namespace detail {

template <FixedName Name, auto Fn, bool Static, FixedName... Names>
struct MethodRecipe {
  using Item = MethodItem;
  const char* doc;
  template <auto Owner>
  MethodItem make() const {
    return CallEntry<Owner, Name, Fn, !Static, Names...>::item(doc, Static ? METH_STATIC : 0);
  }
};

template <FixedName Name, auto Getter, auto Setter, FixedName Argument>
struct PropertyRecipe {
  using Item = PropertyItem;
  const char* doc;
  template <auto Owner>
  PropertyItem make() const {
    using Entry = PropertyEntry<Owner, Getter, Setter, Argument>;
    if constexpr (std::is_null_pointer_v<decltype(Setter)>) {
      return {Name.text, &Entry::get, nullptr, doc};
    } else {
      return {Name.text, &Entry::get, &Entry::set, doc};
    }
  }
};

struct SlotRecipe {
  using Item = PyType_Slot;
  PyType_Slot slot;
  template <auto>
  PyType_Slot make() const {
    return slot;
  }
};

struct ObjectPropertyRecipe {
  using Item = PropertyItem;
  const char* name;
  getter get;
  template <auto>
  PropertyItem make() const {
    return {name, get, nullptr, nullptr};
  }
};

// Only the recipes above make a block's items: each checks its functions, so that no
// entry of the interpreter's tables escapes the checks.
template <class Recipe>
inline constexpr bool is_checked_recipe = false;
template <FixedName Name, auto Fn, bool Static, FixedName... Names>
inline constexpr bool is_checked_recipe<MethodRecipe<Name, Fn, Static, Names...>> = true;
template <FixedName Name, auto Getter, auto Setter, FixedName Argument>
inline constexpr bool is_checked_recipe<PropertyRecipe<Name, Getter, Setter, Argument>> = true;
template <>
inline constexpr bool is_checked_recipe<SlotRecipe> = true;
template <>
inline constexpr bool is_checked_recipe<ObjectPropertyRecipe> = true;

template <class Item, class... Recipes>
inline constexpr std::size_t count_of = (std::size_t{0} + ... + std::is_same_v<typename Recipes::Item, Item>);

}  // namespace detail

// An instance method: `Fn` is a member function of T, or a free function taking
// `T&` (the call holds the instance exclusively) or `const T&` (shared) first.
template <FixedName Name, auto Fn, FixedName... Parameters>
constexpr detail::MethodRecipe<Name, Fn, false, Parameters...> method(const char* doc = "") {
  return {doc};
}

template <FixedName Name, auto Fn, FixedName... Parameters>
constexpr detail::MethodRecipe<Name, Fn, true, Parameters...> static_method(const char* doc = "") {
  return {doc};
}

// A property: `Getter` reads the value (a data member, or a function of `const T&`);
// `Setter`, if any, writes it (the same data member, or a function of `T&` and the new
// value). A setter's conversion error names `Argument`.
template <FixedName Name, auto Getter, auto Setter = nullptr, FixedName Argument = "value">
constexpr detail::PropertyRecipe<Name, Getter, Setter, Argument> property(const char* doc = nullptr) {
  return {doc};
}

// A type slot served by a hand-written function (constructor, repr, comparison ...).
template <class F>
detail::SlotRecipe type_slot(int id, F* function) {
  static_assert(std::is_function_v<F>, "a slot is served by a function");
  static_assert(detail::LetsTheEndPass<F>, "a slot function runs Python code: it may not be noexcept");
  return {{id, reinterpret_cast<void*>(function)}};
}

// A property whose getter needs the Python object itself, not only its value (a live
// view over the object).
template <class F>
detail::ObjectPropertyRecipe object_property(const char* name, F* get) {
  static_assert(std::is_convertible_v<F*, getter>, "an object property's getter is the interpreter's getter");
  static_assert(detail::LetsTheEndPass<F>, "a property's functions run Python code: they may not be noexcept");
  return {name, get};
}

// A module-level function; every parameter comes from Python.
template <FixedName Name, auto Fn, FixedName... Parameters>
FunctionDecl function(const char* doc = "") {
  return {detail::CallEntry<nullptr, Name, Fn, false, Parameters...>::item(doc, 0)};
}

// The items of one block of a class, registered with the class on construction.
template <auto& Class, class... Recipes>
class Block : public MethodBlock {
  static_assert((detail::is_checked_recipe<Recipes> && ...), "a block holds the items declared here");

 public:
  explicit Block(const Recipes&... recipes) {
    std::size_t method_count = 0;
    std::size_t property_count = 0;
    std::size_t slot_count = 0;
    auto add = [&](const auto& recipe) {
      auto item = recipe.template make<&Class>();
      if constexpr (std::is_same_v<decltype(item), MethodItem>) {
        methods_[method_count++] = item;
      } else if constexpr (std::is_same_v<decltype(item), PropertyItem>) {
        properties_[property_count++] = item;
      } else {
        slots_[slot_count++] = item;
      }
    };
    (add(recipes), ...);
    methods = methods_;
    properties = properties_;
    slots = slots_;
    register_block(Class, *this);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

 private:
  std::array<MethodItem, detail::count_of<MethodItem, Recipes...>> methods_{};
  std::array<PropertyItem, detail::count_of<PropertyItem, Recipes...>> properties_{};
  std::array<PyType_Slot, detail::count_of<PyType_Slot, Recipes...>> slots_{};
};

template <auto& Class, class... Recipes>
Block<Class, Recipes...> block(const Recipes&... recipes) {
  return Block<Class, Recipes...>(recipes...);
}

}  // namespace kvq::py
