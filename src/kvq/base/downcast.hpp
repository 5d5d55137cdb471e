#pragma once
// The concrete type behind an interface — a protocol recognising its own payload, a
// pool its own state — or null when the object is of another type:
//   class Protocol : public kvq::Downcast<Protocol> { ... };
//   if (const auto* pool = protocol.as<UniswapV3>()) ...
#include <type_traits>
#include <typeinfo>

namespace kvq {

template <class Interface>
class Downcast {
 public:
  template <class T>
  const T* as() const {
    return cast<const T>(static_cast<const Interface*>(this));
  }
  template <class T>
  T* as() {
    return cast<T>(static_cast<Interface*>(this));
  }

 protected:
  Downcast() = default;
  Downcast(const Downcast&) = default;
  Downcast& operator=(const Downcast&) = default;
  ~Downcast() = default;

 private:
  // An object is of a final type exactly when its dynamic type is that type: one type
  // comparison answers what a `dynamic_cast` finds by walking the class hierarchy, at
  // a fraction of its cost on paths that ask for every request.
  template <class T, class I>
  static T* cast(I* object) {
    if constexpr (std::is_final_v<T> && requires { static_cast<T*>(object); }) {
      return typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
    } else {
      return dynamic_cast<T*>(object);
    }
  }
};

}  // namespace kvq
