#pragma once
// Who is who in a simulation: the address each named agent acts from and the wallet kept
// under each address. Addresses are derived from agent names, so the same name gives
// the same address in every run.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/revertible/revertible.hpp"
#include "kvq/revertible/views.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::sim {

struct AddressBook {
  revertible::InsertionMap<core::Identifier, core::EthAddr> agent_addrs;
  revertible::InsertionMap<core::EthAddr, wallet::Wallet> wallets;
};

// Two agent names whose addresses coincide: keeping both would silently put two agents
// in one wallet.
struct AddressCollision {
  core::Identifier first;
  core::Identifier second;
  core::EthAddr address;
  std::string to_string() const;  // "Agents {} and {} derive the same address {}"
};

// The address of a name: its first 32 UTF-8 bytes seed xoshiro256++, and byte i is
// bits 32..39 of the generator's i-th output.
core::EthAddr address_from_name(std::string_view name);

// "AddressBook { agent_addrs: {...}, wallets: {...} }"
std::string debug_string(const AddressBook& book);

// The named agent's address; nothing when the name is no agent's. `hint`: where the
// agent probably stands in the book: that place is compared first, before the scan.
const core::EthAddr* agent_address(const AddressBook& book, std::string_view agent, std::size_t hint);

// The wallet of the named agent; nothing when the name is no agent's or its address
// holds no wallet. `hint`: where the agent probably stands in the book (agents and
// wallets are added in one order): that place is looked at first, so a right hint
// costs two comparisons instead of a scan of the names and a hash of the address.
const wallet::Wallet* agent_wallet(const AddressBook& book, std::string_view agent, std::size_t hint);

// Records the agent (deriving its address unless the name is already known) and stores
// the wallet under its address, replacing the wallet of a repeated name. Refuses a name
// whose address another agent already holds.
std::expected<core::EthAddr, AddressCollision> create_wallet(AddressBook& book, const core::Identifier& agent_name,
                                                             wallet::Wallet wallet);

}  // namespace kvq::sim

template <>
struct kvq::serial::Description<kvq::sim::AddressBook> {
  using T = kvq::sim::AddressBook;
  static constexpr auto value =
      record<T>("AddressBook", field("agent_addrs", &T::agent_addrs), field("wallets", &T::wallets));
};

template <>
struct kvq::revertible::RecordFields<kvq::sim::AddressBook>
    : kvq::serial::MembersOf<kvq::revertible::Fields, kvq::sim::AddressBook>::type {};

namespace kvq::sim {

using AddressBookView = revertible::view_t<AddressBook>;

// The wallet at an address, changed through the request's change log; nothing when the
// address holds no wallet.
std::optional<wallet::WalletView> wallet_mut(const AddressBookView& book, const core::EthAddr& address);

// Records a change made to the wallet at `address` in the book's log, as a view of that
// wallet (`wallet_mut`) records it. For a caller that changes the wallet through a view
// with a recorder of its own, small enough to be held in place: `wallet_mut`'s recorder
// is allocated for every call. Given the change's maker, the log makes the book's
// record whole where it keeps it rather than take one made aside.
using WalletChange = revertible::change_t<wallet::Wallet>;
void record_wallet_change(const AddressBookView& book, const core::EthAddr& address, WalletChange&& change);
void record_wallet_change(const AddressBookView& book, const core::EthAddr& address,
                          const revertible::ErasedMaker<WalletChange>& make);

}  // namespace kvq::sim
