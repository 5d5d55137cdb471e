#pragma once
// The registry body reader of a concrete type that reads with its own codec, boxed in
// its interface's owning handle:
//   tx_generator_registry().add(Agent::kTag, &read_boxed<TxGeneratorPtr, Agent>);
#include <expected>
#include <memory>
#include <utility>

#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <class Box, class T>
std::expected<Box, Error> read_boxed(Reader& body) {
  auto value = Codec<T>::read(body);
  if (!value) return std::unexpected(std::move(value.error()));
  return Box(std::make_unique<T>(std::move(*value)));
}

}  // namespace kvq::serial
