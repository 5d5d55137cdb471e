/*
 * Implements a mapping over a wallet's holdings that stores no amounts: it keeps a reference to
 * the Python Wallet and the id of the thread that made it. Reads go through `WalletRead`, which
 * checks the thread, borrows the wallet and exposes the engine wallet while it lives. Iteration
 * differs: it copies the symbols into a separate object that no longer needs the wallet. Item
 * assignment and deletion are present but end in an error.
 */
#include "wallet/holdings_map.hpp"

#include <fmt/format.h>

#include "bind/constructor.hpp"
#include "bind/convert.hpp"
#include "bind/guard.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/wideint/int128_text.hpp"
#include "values/py_big_int.hpp"
#include "wallet/py_wallet_error.hpp"
#include "wallet/wallet.hpp"
#include "wallet/wallet_amounts.hpp"
#include "wallet/wallet_methods.hpp"

namespace kvq::python {

constinit py::ClassDecl<HoldingsMapValue> holdings_map_class{
    {.name = "HoldingsMap",
     .doc = "Readonly struct reprensenting the Hashmap of the holding of the wallet",
     .text_signature = "(wallet)"}};

constinit py::ClassDecl<HoldingsMapIteratorValue> holdings_map_iterator_class{{.name = "HoldingsMapIterator"}};

namespace {

constexpr const char* kTypeName = "kvq_sdk::wallet::holdings_map::HoldingsMap";

bool on_creating_thread(const HoldingsMapValue& map) { return map.thread == PyThread_get_thread_ident(); }

}  // namespace

HoldingsMapValue::~HoldingsMapValue() {
  // With no wallet, as after `clear()`, or on the creating thread, the member's own destructor
  // does what is needed.
  if (!wallet || on_creating_thread(*this)) return;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // A destructor may run while another Python exception is pending. That one is set aside, since
  // reporting sets and consumes an error of its own, and is put back afterwards.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_SetString(PyExc_RuntimeError,
                  fmt::format("{} is unsendable, but is being dropped on another thread", kTypeName).c_str());
  PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(type, value, traceback);
  (void)wallet.release();  // the wallet belongs to the other thread: never released here
}

namespace {

// The engine wallet behind a map, read under a shared borrow of its Python Wallet for
// as long as the access lives.
class WalletRead {
 public:
  // The comma expression runs the thread check before the wallet is touched. References obtained
  // through `*` or `->` are valid only while this object lives, so callers keep it in a named
  // local for as long as they use the holdings.
  explicit WalletRead(const HoldingsMapValue& map)
      : borrow_((check_thread(map), py::instance_of(wallet_class, map.wallet.get())->borrow())) {}
  const wallet::Wallet& operator*() const { return engine_wallet(*borrow_); }
  const wallet::Wallet* operator->() const { return &engine_wallet(*borrow_); }

 private:
  static void check_thread(const HoldingsMapValue& map) {
    if (!on_creating_thread(map)) kvq::panic(fmt::format("{} is unsendable, but sent to another thread", kTypeName));
  }
  py::Borrowed<WalletValue> borrow_;
};

std::string key_argument(const char* name, PyObject* key) {
  return py::convert_argument(name, [&] { return std::string(py::as_str(key)); });
}

HoldingsMapValue make_map(PyObject* wallet) {
  // Run for its type check alone, with the result dropped: anything but a Wallet is refused before
  // a reference to it is taken.
  py::convert_argument("wallet", [&] { return py::instance_of(wallet_class, wallet); });
  return {py::Ref::borrow(wallet), PyThread_get_thread_ident()};
}

// `found` is false, and the returned reference empty, when the wallet has no entry for the symbol.
// An entry whose amount is zero counts as found. The pointer refers into `held`, so the caller's
// borrow must outlast the call.
py::Ref lookup(const wallet::Wallet& held, const std::string& key, bool& found) {
  const decimal::Decimal* amount = held.holdings.find(token_symbol(key));
  found = amount != nullptr;
  return found ? amount_to_py(*amount) : py::Ref();
}

// A default balance: an int from 0 to 2^128 - 1.
py::Ref default_amount(PyObject* value) {
  py::convert_argument("default", [&] {
    if (!PyLong_Check(value)) py::raise_cannot_convert(value, "PyInt");
  });
  wallet::BigInt amount = big_uint_from_py(value);
  // A digit holds 32 bits, so four of them cover 128 bits: 2^128 - 1 fills exactly four, while
  // 2^128 needs a fifth and is refused.
  if (amount.digits().size() > 4) py::raise(py::PyErr::builtin(PyExc_OverflowError, "int too big to convert"));
  return big_int_to_py(amount);
}

py::Ref get_holding(const HoldingsMapValue& map, std::string_view key, std::optional<PyObject*> fallback) {
  // The default is converted before the lookup, so an unsuitable one raises even when the key is
  // present. For a missing key, `get("USDC", 0)` returns 0 and `get("USDC")` returns None.
  py::Ref converted = fallback ? default_amount(*fallback) : py::Ref();
  WalletRead held(map);
  bool found = false;
  py::Ref amount = lookup(*held, std::string(key), found);
  if (found) return amount;
  return converted ? converted : py::none();
}

std::vector<std::string> keys(const HoldingsMapValue& map) {
  WalletRead held(map);
  std::vector<std::string> texts;
  texts.reserve(held->holdings.size());
  for (const auto& [symbol, amount] : held->holdings) texts.emplace_back(symbol.as_str());
  return texts;
}

py::Ref values(const HoldingsMapValue& map) {
  WalletRead held(map);
  // The list is created at full length and filled by index, so the holdings must not change in
  // size during the loop; the borrow in `held` covers that time.
  py::Ref list = py::new_list(held->holdings.size());
  std::size_t i = 0;
  for (const auto& [symbol, amount] : held->holdings) py::set_list_item(list.get(), i++, amount_to_py(amount));
  return list;
}

// The pairs in map order, or the first amount that is no unsigned 128-bit integer.
std::expected<std::vector<std::pair<std::string, decimal::u128>>, decimal::DecimalToU128Error> pairs(
    const wallet::Wallet& held) {
  std::vector<std::pair<std::string, decimal::u128>> items;
  items.reserve(held.holdings.size());
  for (const auto& [symbol, amount] : held.holdings) {
    auto exact = amount.to_u128();
    // Stops at the first unsuitable amount and drops the pairs gathered so far. One negative or
    // fractional holding therefore makes `items()` fail as a whole rather than return a partial
    // list.
    if (!exact) return std::unexpected(exact.error());
    items.emplace_back(std::string(symbol.as_str()), *exact);
  }
  return items;
}

py::Ref items(const HoldingsMapValue& map) {
  WalletRead held(map);
  auto all = pairs(*held);
  if (!all) py::raise(py::binding_error_into_pyerr(u128_conversion_error(all.error())));
  py::Ref list = py::new_list(all->size());
  for (std::size_t i = 0; i < all->size(); ++i) {
    const auto& [key, amount] = (*all)[i];
    // `PyTuple_Pack` takes its own references, so the temporary key and amount may be released at
    // the end of the statement. The amount travels as decimal text because a 128-bit value does
    // not fit the C API's ordinary integer conversions.
    py::Ref pair =
        py::check(PyTuple_Pack(2, py::to_py(key).get(), py::int_from_text(wideint::to_string(amount)).get()));
    py::set_list_item(list.get(), i, std::move(pair));
  }
  return list;
}

// `HoldingsMap(Ok([("USDC", 5)]))`, or `HoldingsMap(Err(ConversionU128 { error: NaN }))`.
std::string repr_text(const HoldingsMapValue& map) {
  WalletRead held(map);
  auto all = pairs(*held);
  // The failure that `items()` raises is written into the text here, so a map with an unsuitable
  // amount can still be printed.
  if (!all) return fmt::format("HoldingsMap(Err({}))", u128_conversion_error(all.error()).debug());
  std::string text = "HoldingsMap(Ok([";
  for (std::size_t i = 0; i < all->size(); ++i) {
    const auto& [key, amount] = (*all)[i];
    text += fmt::format("{}({}, {})", i == 0 ? "" : ", ", core::debug_quote(key), wideint::to_string(amount));
  }
  return text + "]))";
}

PyObject* map_repr(PyObject* self) {
  return py::guarded_object([&] {
    auto borrow = py::instance_of(holdings_map_class, self)->borrow();
    return py::to_py(repr_text(*borrow));
  });
}

PyObject* map_subscript(PyObject* self, PyObject* key) {
  return py::guarded_object([&] {
    auto borrow = py::instance_of(holdings_map_class, self)->borrow();
    // The key is converted before the wallet is read, so a key that is not a string fails first. A
    // missing key raises here, where `get` would return its default or None.
    std::string text = key_argument("key", key);
    WalletRead held(*borrow);
    bool found = false;
    py::Ref amount = lookup(*held, text, found);
    if (!found) raise_wallet_error(PyWalletError{PyWalletError::KeyNotFound{text}});
    return amount;
  });
}

Py_ssize_t map_length(PyObject* self) {
  return py::guarded<Py_ssize_t>(-1, [&] {
    auto borrow = py::instance_of(holdings_map_class, self)->borrow();
    return static_cast<Py_ssize_t>(WalletRead(*borrow)->holdings.size());
  });
}

int map_assign(PyObject* self, PyObject* key, PyObject* value) {
  // Every path throws, so the lambda has no return statement and needs its `int` result spelled
  // out. The -1 that tells Python of the failure comes from `guarded`.
  return py::guarded<int>(-1, [&]() -> int {
    // Python calls this slot with a null value for `del map[key]`. That case must come first,
    // since the conversion below needs an object.
    if (value == nullptr) py::raise(py::PyErr::builtin(PyExc_NotImplementedError, "can't delete item"));
    auto borrow = py::instance_of(holdings_map_class, self)->borrow_mut();
    // The wallet is not read here, so no `WalletRead` makes this check. The key and the value are
    // then converted for their errors alone: a wrong type is reported before the read-only error.
    if (!on_creating_thread(*borrow))
      kvq::panic(fmt::format("{} is unsendable, but sent to another thread", kTypeName));
    key_argument("_key", key);
    amount_from_py(value);
    py::raise_attribute_error("Holdings map is read-only");
  });
}

PyObject* map_iter(PyObject* self) {
  return py::guarded_object([&] {
    auto borrow = py::instance_of(holdings_map_class, self)->borrow();
    WalletRead held(*borrow);
    HoldingsMapIteratorValue iterator;
    iterator.keys.reserve(held->holdings.size());
    // Copies the symbols, so later changes to the wallet neither disturb a running loop nor show
    // up in it. A symbol removed meanwhile is still yielded, and looking it up then raises.
    for (const auto& [symbol, amount] : held->holdings) iterator.keys.push_back(symbol);
    return py::wrap(holdings_map_iterator_class, std::move(iterator));
  });
}

PyObject* iterator_self(PyObject* self) { return Py_NewRef(self); }

// Exhaustion is a null result without an error; the interpreter makes it StopIteration.
PyObject* iterator_next(PyObject* self) {
  return py::guarded_object([&] {
    auto borrow = py::instance_of(holdings_map_iterator_class, self)->borrow_mut();
    // With two keys, positions 0 and 1 yield them and position 2 ends the iteration. The position
    // is not moved at the end, so further calls end at once too.
    if (borrow->position >= borrow->keys.size()) return py::Ref();
    return py::to_py(borrow->keys[borrow->position++].as_str());
  });
}

// The table has no slot for `in`, so Python answers `key in map` by walking the iterator and
// comparing keys.
auto holdings_map_block = py::block<holdings_map_class>(
    py::method<"get", &get_holding, "key", "default">(), py::method<"keys", &keys>(), py::method<"values", &values>(),
    py::method<"items", &items>(), py::constructor<holdings_map_class, &make_map, "wallet">(),
    py::type_slot(Py_mp_subscript, &map_subscript), py::type_slot(Py_mp_length, &map_length),
    py::type_slot(Py_mp_ass_subscript, &map_assign), py::type_slot(Py_tp_iter, &map_iter),
    py::type_slot(Py_tp_repr, &map_repr), py::type_slot(Py_tp_str, &map_repr));

auto holdings_map_iterator_block = py::block<holdings_map_iterator_class>(
    py::type_slot(Py_tp_iter, &iterator_self), py::type_slot(Py_tp_iternext, &iterator_next));

}  // namespace

// `Wallet.holdings`: a new live view over the wallet object itself.
PyObject* wallet_holdings(PyObject* self, void*) {
  return py::guarded_object([&] {
    // Checks that `self` is a Wallet before the view takes a reference to it. The view is tied to
    // the thread that reads the property, not to the one that made the wallet.
    py::instance_of(wallet_class, self);
    return py::wrap(holdings_map_class, HoldingsMapValue(py::Ref::borrow(self), PyThread_get_thread_ident()));
  });
}

}  // namespace kvq::python
