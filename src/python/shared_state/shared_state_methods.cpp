// The methods of RefSharedState, RevertibleSharedState and MutSharedState. Each reads
// the lent value under a shared access (a replacement under an exclusive one); wallets
// cross by copy, the parameters and the spot oracle come back as live views.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/declare.hpp"
#include "kvq/log/log.hpp"
#include "shared_state/mock_spot_oracle.hpp"
#include "shared_state/shared_state_handles.hpp"
#include "values/eth_addr_text.hpp"
#include "values/log_return.hpp"
#include "values/parameters.hpp"
#include "wallet/py_wallet_error.hpp"
#include "wallet/wallet.hpp"

namespace kvq::python {
namespace {

// The methods of all three handle classes log under this one target, the writing ones included.
constexpr const char* kTarget = "kvq_sdk::shared_state::ref";

// The address book each lent value reaches.
const sim::AddressBook& book_of(const sim::SharedStateRef& state) { return state.address_book; }
// The request's context keeps its address book behind a wrapper: reads go through get(), while
// insert_wallet_revertible writes through field() so that the change is recorded.
const sim::AddressBook& book_of(const sim::SharedStateCtx& state) { return state.address_book.get(); }
const sim::AddressBook& book_of(const engine::SharedState& state) { return state.address_book; }

std::string option_debug(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({:?})", *text) : std::string("None");
}

// Hands out another reference to the parameters' own cell and does not read the state. The log
// line is a fixed word, so no parameter values are written to it.
template <class Handle>
py::Ref get_parameters(const Handle& handle) {
  auto span = KVQ_TRACE_SPAN(kTarget, "get_parameters");
  KVQ_LOG_RETURN(trace, kTarget, "SealedParameters");
  return wrap_sealed_parameters(handle.parts.parameters);
}

// Text that is no address raises a wallet error, while a valid address without a wallet gives
// None.
template <class Handle>
py::Ref get_wallet(const Handle& handle, std::string_view addr) {
  auto span = KVQ_TRACE_SPAN(kTarget, "get_wallet");
  auto address = parse_eth_addr_text(addr);
  if (!address) {
    KVQ_LOG_RETURN(trace, kTarget, fmt::format("Err(EthAddrConversion({:?}))", addr));
    raise_wallet_error(PyWalletError{PyWalletError::EthAddrConversion{std::string(addr)}});
  }
  // `stored` points into the address book, so this read must stay open until wrap_wallet has been
  // given the wallet.
  auto lent = handle.inner.read();
  const wallet::Wallet* stored = book_of(*lent).wallets.find(*address);
  KVQ_LOG_RETURN(trace, kTarget, stored != nullptr ? "Ok(Some(Wallet))" : "Ok(None)");
  return stored != nullptr ? wrap_wallet(*stored) : py::none();
}

template <class Handle>
std::vector<std::string> list_wallets(const Handle& handle) {
  auto span = KVQ_TRACE_SPAN(kTarget, "list_wallets");
  // The addresses are copied out as text inside the inner block, so the read of the state is over
  // before the list is formatted for the log.
  std::vector<std::string> addresses;
  {
    auto lent = handle.inner.read();
    for (const auto& entry : book_of(*lent).wallets) addresses.push_back(entry.first.checksummed());
  }
  KVQ_LOG_RETURN(trace, kTarget, fmt::format("{}", addresses));
  return addresses;
}

// Text that is not a valid identifier gives None, just as an unknown agent name does; the caller
// cannot tell the two apart and no error is raised.
template <class Handle>
std::optional<std::string> agent_name_to_addr(const Handle& handle, std::string_view agent_name) {
  auto span = KVQ_TRACE_SPAN(kTarget, "agent_name_to_addr");
  auto lent = handle.inner.read();
  std::optional<std::string> address;
  if (auto name = core::Identifier::create(agent_name)) {
    if (const core::EthAddr* found = book_of(*lent).agent_addrs.find(*name)) address = found->checksummed();
  }
  KVQ_LOG_RETURN(trace, kTarget, option_debug(address));
  return address;
}

// Only pairs the lent spot-oracle reference with the given clock. Nothing is priced or refreshed
// here, so the view relies on the oracle already holding data for the blocks it is asked about.
template <class Handle>
py::Ref py_wrapper_spot_oracle(const Handle& handle, ClockArgument py_clock) {
  auto span = KVQ_TRACE_SPAN(kTarget, "py_wrapper_spot_oracle");
  KVQ_LOG_RETURN(trace, kTarget, "MockSpotOracle");
  return wrap_mock_spot_oracle(handle.parts.spot_oracle, std::move(py_clock.clock));
}

// The address for insert_wallet; ParseAddrError with the parser's text.
core::EthAddr insert_address(std::string_view addr) {
  // The same bad text raises a different error here than in get_wallet: ParseAddr with the
  // parser's fixed message, not EthAddrConversion with the text itself.
  auto address = parse_eth_addr_text(addr);
  if (address) return *address;
  KVQ_LOG_RETURN(trace, kTarget, fmt::format("Err(ParseAddr({:?}))", kAddrParseFailed));
  py::raise(
      py::binding_error_into_pyerr(py::BindingLayerError::wrap(py::BindingErrorKind::ParseAddr, kAddrParseFailed)));
}

// A Wallet argument; its content is converted later, in the method's own order.
PyObject* wallet_argument(PyObject* py_wallet) {
  // Only the type is checked, and the result is dropped. Both insert methods call this first, so
  // an object that is no Wallet is reported before a bad address, and a bad address before bad
  // wallet content.
  py::convert_argument("py_wallet", [&] { return py::instance_of(wallet_class, py_wallet); });
  return py_wallet;
}

py::Ref replaced_wallet(const std::optional<wallet::Wallet>& replaced) {
  KVQ_LOG_RETURN(trace, kTarget, replaced ? "Ok(Some(Wallet))" : "Ok(None)");
  return replaced ? wrap_wallet(*replaced) : py::none();
}

// Recorded in the request's change log, so a failed request puts the old wallet back.
py::Ref insert_wallet_revertible(RevertibleSharedStateValue& handle, std::string_view addr, PyObject* py_wallet) {
  auto span = KVQ_TRACE_SPAN(kTarget, "insert_wallet");
  wallet_argument(py_wallet);
  core::EthAddr address = insert_address(addr);
  // Write access is taken before the wallet's content is converted, the reverse of
  // insert_wallet_mut. If the loan is withdrawn and the content is bad as well, the loan's failure
  // comes first here, the content's there.
  auto lent = handle.inner.write();
  wallet::Wallet inserted = wallet_from_py(py_wallet);
  auto wallets = lent->address_book.field<&sim::AddressBook::wallets>();
  std::optional<wallet::Wallet> replaced;
  // The old wallet is copied before the insert, because `stored` points at the entry that the
  // insert is about to replace.
  if (const wallet::Wallet* stored = wallets.find(address)) replaced = *stored;
  wallets.insert(address, std::move(inserted));
  return replaced_wallet(replaced);
}

// Writes straight into the address book without a change log, so this method keeps nothing from
// which a later failure could restore the old wallet.
py::Ref insert_wallet_mut(MutSharedStateValue& handle, std::string_view addr, PyObject* py_wallet) {
  auto span = KVQ_TRACE_SPAN(kTarget, "insert_wallet");
  wallet_argument(py_wallet);
  core::EthAddr address = insert_address(addr);
  wallet::Wallet inserted = wallet_from_py(py_wallet);
  auto lent = handle.inner.write();
  // This map's insert_or_assign gives back the wallet it displaced, or nothing for a new address,
  // unlike the iterator and flag of std::map.
  return replaced_wallet(lent->address_book.wallets.insert_or_assign(address, std::move(inserted)));
}

// The step the run loop takes before each block: every series of the spot oracle
// brought to the clock's block (fetching market data as needed).
void ensure_loaded_for_block(MutSharedStateValue& handle, const ClockArgument& py_clock) {
  auto span = KVQ_TRACE_SPAN(kTarget, "ensure_loaded_for_block");
  auto time = py_clock.clock.time.read();
  // Exclusive access to the state lasts for the whole refresh, including any fetching, and ends
  // only when the method returns or raises.
  auto lent = handle.inner.write();
  auto refreshed = lent->spot_oracle.refresh(*time, py_clock.clock.current_block);
  if (!refreshed) {
    KVQ_LOG_RETURN(trace, kTarget, fmt::format("Err({})", refreshed.error().debug()));
    raise_simulator_error(refreshed.error());
  }
  KVQ_LOG_RETURN(trace, kTarget, "Ok(())");
}

// Registers the same five reading methods for each class. The handle type comes from the class
// declaration, so one set of templates serves all three kinds of loan, with book_of hiding how
// each reaches its address book.
template <auto& Class>
auto query_methods() {
  using Handle = typename std::remove_reference_t<decltype(Class)>::Value;
  return py::block<Class>(py::method<"get_parameters", &get_parameters<Handle>>(),
                          py::method<"get_wallet", &get_wallet<Handle>, "addr">(),
                          py::method<"list_wallets", &list_wallets<Handle>>(),
                          py::method<"agent_name_to_addr", &agent_name_to_addr<Handle>, "agent_name">(),
                          py::method<"py_wrapper_spot_oracle", &py_wrapper_spot_oracle<Handle>, "py_clock">());
}

auto ref_shared_state_block = query_methods<ref_shared_state_class>();
auto revertible_shared_state_block = query_methods<revertible_shared_state_class>();
auto mut_shared_state_block = query_methods<mut_shared_state_class>();

// A second block for a class adds methods to those of its first. RefSharedState gets none, so it
// offers no way to write.
auto revertible_shared_state_writes = py::block<revertible_shared_state_class>(
    py::method<"insert_wallet", &insert_wallet_revertible, "addr", "py_wallet">());
// ensure_loaded_for_block is offered on this handle alone, since it changes the engine's spot
// oracle in place and needs the state lent for writing.
auto mut_shared_state_writes =
    py::block<mut_shared_state_class>(py::method<"insert_wallet", &insert_wallet_mut, "addr", "py_wallet">(),
                                      py::method<"ensure_loaded_for_block", &ensure_loaded_for_block, "py_clock">());

}  // namespace
}  // namespace kvq::python
