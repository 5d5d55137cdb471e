#pragma once
// HoldingsMap: a live, read-only mapping view of one Python Wallet's holdings (token
// symbol text to smallest units as int), read afresh on every call. Its iterator
// walks the keys as they were when the iteration began. Bound to the thread that made
// it.
#include <cstddef>
#include <vector>

#include "bind/instance.hpp"
#include "kvq/core/token_symbol.hpp"

namespace kvq::python {

struct HoldingsMapValue {
  py::Ref wallet;  // a Python Wallet
  unsigned long thread = 0;

  HoldingsMapValue(py::Ref held_wallet, unsigned long creator) : wallet(std::move(held_wallet)), thread(creator) {}
  HoldingsMapValue(HoldingsMapValue&& other) noexcept = default;
  HoldingsMapValue& operator=(HoldingsMapValue&&) = delete;
  // Dropped on another thread, the map reports it and keeps its wallet alive.
  ~HoldingsMapValue();

  int traverse(visitproc visit, void* arg) const { return wallet.visit(visit, arg); }
  void clear() { wallet = py::Ref(); }
};

struct HoldingsMapIteratorValue {
  std::vector<core::TokenSymbol> keys;
  std::size_t position = 0;
};

extern py::ClassDecl<HoldingsMapValue> holdings_map_class;
extern py::ClassDecl<HoldingsMapIteratorValue> holdings_map_iterator_class;

}  // namespace kvq::python
