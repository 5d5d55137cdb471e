// The Python Wallet's construction, properties, pickling and its passage into and out
// of the engine.
#include "wallet/wallet.hpp"

#include <fmt/format.h>

#include "bind/convert.hpp"
#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "bind/interrupt.hpp"
#include "bind/kwargs.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "wallet/lp_token_univ3.hpp"
#include "wallet/pickled_wallet.hpp"
#include "wallet/py_wallet_error.hpp"
#include "wallet/token_metadata.hpp"
#include "wallet/wallet_amounts.hpp"
#include "wallet/wallet_methods.hpp"

namespace kvq::python {

constinit py::ClassDecl<WalletValue> wallet_class{
    {.name = "Wallet", .module = "kvq_sdk", .text_signature = "(*args, **kwargs)", .subclassable = true}};

// Shows the held Python objects to the cycle collector and passes on the first non-zero answer at
// once, as the visitproc protocol demands. An object left out here could keep a reference cycle
// through the wallet alive.
int WalletValue::traverse(visitproc visit, void* arg) const {
  for (const auto& [key, object] : py_metadata) {
    if (int result = object.visit(visit, arg)) return result;
  }
  return 0;
}

// For callers that treat a missing engine wallet as a broken precondition: they panic, where
// `initialised` raises a PyWalletError. Swapping one for the other changes the failure that Python
// code sees.
const wallet::Wallet& engine_wallet(const WalletValue& value) {
  if (!value.inner) kvq::panic("Wallet is None only for deserialization");
  return *value.inner;
}

wallet::Wallet& initialised(WalletValue& value) {
  if (!value.inner) raise_wallet_error(PyWalletError{PyWalletError::UninitializedWallet{}});
  return *value.inner;
}

const wallet::Wallet& initialised(const WalletValue& value) {
  if (!value.inner) raise_wallet_error(PyWalletError{PyWalletError::UninitializedWallet{}});
  return *value.inner;
}

// The error carries its own copy of the refused text, since the view belongs to the caller.
wallet::TokenSymbol token_symbol(std::string_view text) {
  auto symbol = wallet::TokenSymbol::create(text);
  if (!symbol) raise_wallet_error(PyWalletError{PyWalletError::TokenSymbolConversion{std::string(text)}});
  return *std::move(symbol);
}

namespace {

constexpr const char* kUsage =
    "Wallet requires either 0 arguments or the following keyword arguments: holdings, tokens_metadata, "
    "erc721_tokens, and agent_name";

// Calls `each(key, value)` for every entry of a dict with text keys.
template <class Each>
void for_each_entry(PyObject* dict, Each&& each) {
  // Subclasses of dict pass this check as well, but PyDict_Next reads the stored entries directly
  // and does not call an overridden `items()`.
  if (!PyDict_Check(dict)) py::raise_cannot_convert(dict, "PyDict");
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  // PyDict_Next hands out borrowed references, so a callback that keeps the value must take a
  // reference of its own, as py_metadata_from_py does.
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value)) each(std::string(py::as_str(key)), value);
}

using Amounts = revertible::InsertionMap<std::string, decimal::Decimal>;
using MetadataArgs = revertible::InsertionMap<std::string, wallet::TokenMetadataArgs>;

Amounts holdings_from_py(PyObject* dict) {
  Amounts amounts;
  for_each_entry(
      dict, [&](std::string key, PyObject* value) { amounts.insert_or_assign(std::move(key), amount_from_py(value)); });
  return amounts;
}

MetadataArgs metadata_from_py(PyObject* dict) {
  MetadataArgs metadata;
  for_each_entry(dict, [&](std::string key, PyObject* value) {
    metadata.insert_or_assign(std::move(key), extract_token_metadata(value));
  });
  return metadata;
}

// The very objects given, not copies.
PyMetadata py_metadata_from_py(PyObject* dict) {
  PyMetadata objects;
  for_each_entry(
      dict, [&](std::string key, PyObject* value) { objects.emplace_back(std::move(key), py::Ref::borrow(value)); });
  return objects;
}

// Copies each position token out of a Python sequence, so the wallet shares nothing with the
// objects given. The length is read once; if the sequence shrinks meanwhile, the item lookup fails
// and the error ends the construction.
std::vector<wallet::LPTokenUniv3> tokens_from_py(PyObject* sequence) {
  const Py_ssize_t length = py::sequence_length(sequence);
  std::vector<wallet::LPTokenUniv3> tokens;
  tokens.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    py::Ref item = py::check(PySequence_GetItem(sequence, i));
    tokens.push_back(extract_lp_token(item.get()));
  }
  return tokens;
}

struct Arguments {
  Amounts holdings;
  MetadataArgs tokens_metadata;
  PyMetadata py_metadata;
  std::vector<wallet::LPTokenUniv3> erc721_tokens;
  std::string agent_name;
};

// The reading order decides which bad argument is reported first. With both a bad token and bad
// metadata, this path reports the token, while positional_arguments reports the metadata.
Arguments keyword_arguments(PyObject* kwargs) {
  auto get = [&](const char* name) { return py::extract_kwarg<PyObject*>(kwargs, name); };
  Arguments arguments;
  arguments.holdings = holdings_from_py(get("holdings"));
  arguments.erc721_tokens = tokens_from_py(get("erc721_tokens"));
  arguments.tokens_metadata = metadata_from_py(get("tokens_metadata"));
  arguments.agent_name = std::string(py::as_str(get("agent_name")));
  // The same dict is read twice: above as field copies for the engine wallet, here as references
  // to the objects themselves, which may carry more state than the three fields.
  arguments.py_metadata = py_metadata_from_py(get("tokens_metadata"));
  return arguments;
}

Arguments positional_arguments(PyObject* args) {
  Arguments arguments;
  arguments.holdings = holdings_from_py(PyTuple_GET_ITEM(args, 0));
  arguments.tokens_metadata = metadata_from_py(PyTuple_GET_ITEM(args, 1));
  arguments.py_metadata = py_metadata_from_py(PyTuple_GET_ITEM(args, 1));
  arguments.erc721_tokens = tokens_from_py(PyTuple_GET_ITEM(args, 2));
  arguments.agent_name = std::string(py::as_str(PyTuple_GET_ITEM(args, 3)));
  return arguments;
}

// Sorts the call into no arguments, four positional ones or keywords, and builds the engine wallet
// before anything is stored. A failure on the way therefore leaves no Python Wallet.
WalletValue make_wallet(PyObject* args, PyObject* kwargs) {
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  // An empty keyword dict counts as no keywords, so `Wallet(**{})` takes the same path as
  // `Wallet()`.
  const bool keywords = kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0;
  if (positional == 0 && !keywords) return {};
  // Three positional arguments are refused, and so are four with a keyword beside them. A call
  // with keywords alone passes whatever their number, and keyword_arguments then looks each one up
  // by name. This test also guards the unchecked tuple reads in positional_arguments.
  if (positional != 0 && (keywords || positional != 4)) py::raise_type_error(kUsage);
  Arguments arguments = positional == 0 ? keyword_arguments(kwargs) : positional_arguments(args);
  auto built = wallet::wallet_from_texts(arguments.holdings, arguments.tokens_metadata,
                                         std::move(arguments.erc721_tokens), arguments.agent_name);
  if (!built) raise_wallet_error(built.error());
  // The objects join the value only now that the engine has accepted the texts and tokens.
  return {*std::move(built), std::move(arguments.py_metadata)};
}

PyObject* wallet_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guarded_object([&] { return py::construct_instance(type, make_wallet(args, kwargs)); });
}

// Reads `inner` directly instead of through engine_wallet, so a wallet that awaits its state
// prints as `PyWallet(agent_name=)` and does not panic.
std::string repr_text(const WalletValue& value) {
  return fmt::format("PyWallet(agent_name={})", value.inner ? value.inner->agent_name.as_str() : "");
}

PyObject* wallet_repr(PyObject* self) {
  return py::guarded_object([&] {
    auto borrow = py::instance_of(wallet_class, self)->borrow();
    return py::to_py(repr_text(*borrow));
  });
}

// Builds a new dict of new records on each read, so changing the dict or its records does not
// change the wallet. The values come from the engine's copies; the objects originally passed in
// are reached through get_py_metadata.
py::Ref tokens_metadata(const WalletValue& value) {
  py::Ref dict = py::check(PyDict_New());
  for (const auto& [symbol, metadata] : engine_wallet(value).tokens_metadata) {
    py::Ref key = py::to_py(symbol.as_str());
    py::check_status(PyDict_SetItem(dict.get(), key.get(), wrap_token_metadata(metadata).get()));
  }
  return dict;
}

std::string agent_name(const WalletValue& value) { return std::string(engine_wallet(value).agent_name.as_str()); }

// Tests for entries, not amounts: a single entry with balance 0 already makes the answer false.
bool is_empty(const WalletValue& value) { return engine_wallet(value).holdings.empty(); }

std::vector<std::string> get_list_tokens(const WalletValue& value) {
  std::vector<std::string> tokens;
  for (const auto& token : engine_wallet(value).get_list_tokens()) tokens.emplace_back(token.as_str());
  return tokens;
}

// Returns the held object itself, so changes made to it are seen by later readers of this wallet.
// Keys are compared as plain text without symbol validation, and an unknown key gives None, also
// on a wallet that awaits its state.
py::Ref get_py_metadata(const WalletValue& value, std::string_view symbol) {
  for (const auto& [key, object] : value.py_metadata) {
    if (key == symbol) return object;
  }
  return py::none();
}

// The keys whose object is an instance of `kvq_sdk.state.{class_name}`.
std::vector<std::string> keys_of_state_class(const WalletValue& value, const char* class_name) {
  // The class is looked up by name at call time, so a failed import or a missing attribute reaches
  // Python as its own error.
  py::Ref module = py::check(PyImport_ImportModule("kvq_sdk.state"));
  py::Ref state_class = py::check(PyObject_GetAttrString(module.get(), class_name));
  std::vector<std::string> keys;
  for (const auto& [key, object] : value.py_metadata) {
    // The answer is 1, 0 or -1 with an error pending, and instances of subclasses count as 1. A
    // pending error has to go before the loop calls into Python again.
    const int is_instance = PyObject_IsInstance(object.get(), state_class.get());
    if (is_instance < 0) PyErr_Clear();  // a test that raises answers no
    if (is_instance > 0) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> get_cerc20_tokens(const WalletValue& value) {
  return keys_of_state_class(value, "StateCERC20");
}

std::vector<std::string> get_scaled_tokens(const WalletValue& value) {
  return keys_of_state_class(value, "StateScaledBalanceToken");
}

py::Ref get_state_bytes(const WalletValue& value) {
  // This raises the panic, not a PyWalletError, though the text is the one that error would carry.
  // Only the engine wallet is handed to the pickler.
  if (!value.inner) kvq::panic(PyWalletError{PyWalletError::UninitializedWallet{}}.to_string());
  return pickled_wallet(*value.inner);
}

// Completes a wallet made without arguments. If the state does not unpickle, the error is raised
// before the assignment and the wallet keeps what it had; on success only `inner` is replaced.
void set_wallet_state(WalletValue& value, PyObject* state) {
  auto restored = unpickled_wallet(state);
  if (!restored) raise_wallet_error(PyWalletError{PyWalletError::Serialization{restored.error()}});
  value.inner = *std::move(restored);
}

// The whole class: construction, properties and pickling (here), balances, transfers
// and position tokens, the state snapshot and the holdings view (wallet_methods.hpp).
auto wallet_block = py::block<wallet_class>(
    py::property<"tokens_metadata", &tokens_metadata>(), py::property<"agent_name", &agent_name>(),
    py::object_property("holdings", &wallet_holdings),
    py::method<"is_empty", &is_empty>(
        "Check if the holdings is empty\n"
        "this method could be counterintuitive we add it for backward compatibility with python"),
    py::method<"get_list_tokens", &get_list_tokens>(), py::method<"get_py_metadata", &get_py_metadata, "symbol">(),
    py::method<"get_cerc20_tokens", &get_cerc20_tokens>(), py::method<"get_scaled_tokens", &get_scaled_tokens>(),
    py::method<"get_balance_of", &get_balance_of, "token">(),
    py::method<"get_balance_of_float", &get_balance_of_float, "token">(),
    py::method<"get_float_representation", &get_float_representation, "amount", "identifier">(),
    py::method<"drop_token", &drop_token, "token">(),
    py::method<"has_enough_balance", &has_enough_balance, "amount", "identifier", "action_name">(),
    py::method<"transfer_from", &transfer_from, "token", "amount", "action_name">(),
    py::method<"transfer_to", &transfer_to, "token", "amount", "action_name">(),
    py::method<"get_erc721_token", &get_erc721_token, "token_id", "action_name">(),
    py::method<"get_erc721_tokens", &get_erc721_tokens>(),
    py::method<"get_erc721_tokens_for_pool_name", &get_erc721_tokens_for_pool_name, "pool_name">(),
    py::method<"mint_erc721", &mint_erc721, "token">(),
    py::method<"get_token_id_tick_range", &get_token_id_tick_range, "token_id", "action_name">(),
    py::method<"has_enough_liquidity", &has_enough_liquidity, "token", "amount", "action_name">(),
    py::method<"get_next_token_id", &get_next_token_id, "token_id", "pool_name">(),
    py::method<"replace_erc721_token", &replace_erc721_token, "erc721_token">(),
    py::method<"get_state", &get_state_snapshot>(), py::method<"restore_from_state", &restore_from_state, "state">(),
    py::method<"__getstate__", &get_state_bytes>(), py::method<"__setstate__", &set_wallet_state, "state">(),
    py::type_slot(Py_tp_new, &wallet_new), py::type_slot(Py_tp_repr, &wallet_repr),
    py::type_slot(Py_tp_str, &wallet_repr));

// The text of the pending Python error that a stored object's own code raised. A
// KeyboardInterrupt or SystemExit is not a failure to store: it goes on as itself, so
// Ctrl-C during a user's `dumps()` or `__setstate__` stays an interrupt.
std::string failure_text() {
  // Needs a pending Python error. Fetching takes it out of the interpreter, so an interrupt has to
  // be restored before ErrorAlreadySet is thrown, as that exception only signals an error still
  // set there.
  py::PyErr error = py::PyErr::fetch();
  if (py::is_interrupt(error)) {
    std::move(error).restore();
    throw py::ErrorAlreadySet{};
  }
  return error.display();
}

// `pickle.loads` of an object stored in an engine wallet.
py::Ref unpickle(const std::string& key, const std::vector<std::uint8_t>& bytes) {
  py::Ref data = py::check(
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size())));
  // These steps steal possibly null results instead of checking each one, so that the failures
  // meet in one place below. If the import fails, both later calls are skipped and the import's
  // error is still pending for failure_text.
  py::Ref pickle = py::Ref::steal(PyImport_ImportModule("pickle"));
  py::Ref loads = pickle ? py::Ref::steal(PyObject_GetAttrString(pickle.get(), "loads")) : py::Ref();
  py::Ref object = loads ? py::Ref::steal(PyObject_CallOneArg(loads.get(), data.get())) : py::Ref();
  if (!object) {
    raise_wallet_error(PyWalletError{
        PyWalletError::Serialization{fmt::format("the object under `{}` does not unpickle: {}", key, failure_text())}});
  }
  return object;
}

// The bytes of an object's own `dumps()`: bytes, or a sequence of integers 0 to 255.
std::vector<std::uint8_t> dumped(const std::string& key, PyObject* object) {
  // Does not return, because raise_wallet_error throws; the code after a refusal relies on that,
  // for instance when `result` is null.
  auto refuse = [&](const std::string& reason) {
    raise_wallet_error(PyWalletError{
        PyWalletError::Serialization{fmt::format("the object under `{}` cannot be stored: {}", key, reason)}});
  };
  py::Ref result = py::Ref::steal(PyObject_CallMethod(object, "dumps", nullptr));
  if (!result) refuse(failure_text());
  if (PyBytes_Check(result.get())) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(result.get()));
    return {data, data + PyBytes_GET_SIZE(result.get())};
  }
  // The conversion's own error is fetched, which also clears it, and its text becomes part of the
  // wallet error that names the key.
  try {
    return py::from_python<std::vector<std::uint8_t>>(result.get());
  } catch (const py::ErrorAlreadySet&) {
    refuse(fmt::format("dumps() returned no bytes ({})", py::PyErr::fetch().display()));
  }
  // Not reached, since both paths above either return or throw; it is here because the lambda's
  // type does not tell the compiler so.
  return {};
}

}  // namespace

py::Ref wrap_wallet(wallet::Wallet engine) {
  WalletValue value;
  // The store must be read before `engine` is moved into the value. Unpickling comes before
  // wrapping, so an object that fails leaves no partly filled Wallet.
  for (const auto& [key, bytes] : engine.user_metadata_store) value.py_metadata.emplace_back(key, unpickle(key, bytes));
  value.inner = std::move(engine);
  return py::wrap(wallet_class, std::move(value));
}

wallet::Wallet wallet_from_py(PyObject* object) {
  WalletValue copy;
  {
    // The scope ends the borrow before `dumps()` runs. That is arbitrary Python code which may
    // call methods of this same wallet, and a borrow still held could clash with theirs. The
    // copied references keep the objects alive meanwhile.
    auto borrow = py::instance_of(wallet_class, object)->borrow();
    copy.inner = borrow->inner;
    copy.py_metadata = borrow->py_metadata;
  }
  if (!copy.inner) kvq::panic("Wallet is None only for deserialization");
  wallet::Wallet engine = *std::move(copy.inner);
  // A wallet that came through wrap_wallet still holds the bytes its objects were loaded from.
  // Without clearing, stale bytes would stay under a key whose object no longer stores anything.
  engine.user_metadata_store.clear();
  // Only objects with a `dumps()` of their own carry per-protocol state; a plain
  // TokenMetadata is already in the engine wallet's metadata and has nothing to store.
  for (const auto& [key, held] : copy.py_metadata) {
    if (PyObject_HasAttrString(held.get(), "dumps") == 0) continue;
    engine.user_metadata_store.insert_or_assign(key, dumped(key, held.get()));
  }
  return engine;
}

}  // namespace kvq::python
