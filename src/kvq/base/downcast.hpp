#pragma once
// The concrete type behind an interface — a protocol recognising its own payload, a
// pool its own state — or null when the object is of another type:
//   class Protocol : public kvq::Downcast<Protocol> { ... };
//   if (const auto* pool = protocol.as<UniswapV3>()) ...
namespace kvq {

template <class Interface>
class Downcast {
 public:
  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(static_cast<const Interface*>(this));
  }
  template <class T>
  T* as() {
    return dynamic_cast<T*>(static_cast<Interface*>(this));
  }

 protected:
  Downcast() = default;
  Downcast(const Downcast&) = default;
  Downcast& operator=(const Downcast&) = default;
  ~Downcast() = default;
};

}  // namespace kvq
