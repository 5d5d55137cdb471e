/*
 * Derives agents' addresses from their names and keeps the book's two maps in step, name to
 * address and address to wallet. create_wallet settles the address first, refusing a clash before
 * it writes, then fills both maps, so agents and wallets are added in the same order. The lookups
 * rely on that order for their hints and go from name to address to wallet. Changes to a stored
 * wallet go through a view of the book, either with the view wallet_mut gives or as a record
 * passed to the book's log.
 */
#include "kvq/sim/address_book.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "kvq/core/debug_text.hpp"
#include "kvq/log/log.hpp"
#include "kvq/sim/xoshiro.hpp"
#include "kvq/wallet/wallet_debug.hpp"

namespace kvq::sim {

std::string AddressCollision::to_string() const {
  return fmt::format("Agents {} and {} derive the same address {}", first, second, address.to_string());
}

std::string debug_string(const AddressBook& book) {
  const auto address_text = [](const core::EthAddr& a) { return "EthAddr(" + a.to_string() + ")"; };
  const auto agents = wallet::debug_entries(
      book.agent_addrs,
      [](const core::Identifier& name) { return "Identifier(" + core::debug_quote(name.as_str()) + ")"; },
      address_text);
  const auto wallets = wallet::debug_entries(book.wallets, address_text,
                                             [](const wallet::Wallet& w) { return wallet::debug_string(w); });
  return fmt::format("AddressBook {{ agent_addrs: {}, wallets: {} }}", agents, wallets);
}

// Bytes past the seed's size are dropped and a shorter name leaves the rest of the seed zero. Two
// names that agree in their first 32 bytes therefore get one address, which create_wallet must
// catch.
core::EthAddr address_from_name(std::string_view name) {
  Xoshiro256PlusPlus::Seed seed{};
  std::copy_n(name.begin(), std::min(name.size(), seed.size()), seed.begin());
  Xoshiro256PlusPlus generator(seed);
  core::EthAddr::Bytes bytes;
  // The cast keeps the low byte of the shifted output: 0x11223344AABBCCDD gives 0x44. Another
  // shift would change the address of each name.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator.next() >> 32);
  return core::EthAddr(bytes);
}

std::expected<core::EthAddr, AddressCollision> create_wallet(AddressBook& book, const core::Identifier& agent_name,
                                                             wallet::Wallet wallet) {
  core::EthAddr address;
  // A known name keeps its recorded address and skips the collision check, since the wallet stored
  // there is its own.
  if (const core::EthAddr* known = book.agent_addrs.find(agent_name)) {
    address = *known;
  } else {
    address = address_from_name(agent_name.as_str());
    // The scan for the holder runs only when the address is taken. It returns before either map is
    // written, so a refused name leaves the book as it was.
    if (book.wallets.contains(address)) {
      for (const auto& [other, other_address] : book.agent_addrs)
        if (other_address == address) return std::unexpected(AddressCollision{other, agent_name, address});
    }
    book.agent_addrs.insert_or_assign(agent_name, address);
  }
  book.wallets.insert_or_assign(address, std::move(wallet));
  KVQ_INFO("simulator::address_book", "create wallet: agent:{} address:{}", agent_name, address.checksummed());
  return address;
}

const core::EthAddr* agent_address(const AddressBook& book, std::string_view agent, std::size_t hint) {
  const auto& addrs = book.agent_addrs;
  // A hint that is out of range or points at another agent costs only the scan below; it can't
  // change the answer.
  if (hint < addrs.size()) {
    const auto& hinted = *std::next(addrs.begin(), static_cast<std::ptrdiff_t>(hint));
    if (hinted.first.as_str() == agent) return &hinted.second;
  }
  // Names are compared rather than made into checked keys: a name that is no agent's
  // is under no key either.
  const auto named = std::ranges::find(addrs, agent, [](const auto& entry) { return entry.first.as_str(); });
  return named == addrs.end() ? nullptr : &named->second;
}

const wallet::Wallet* agent_wallet(const AddressBook& book, std::string_view agent, std::size_t hint) {
  const core::EthAddr* address = agent_address(book, agent, hint);
  if (address == nullptr) return nullptr;
  const auto& wallets = book.wallets;
  if (hint < wallets.size()) {
    const auto& hinted = *std::next(wallets.begin(), static_cast<std::ptrdiff_t>(hint));
    // The hinted wallet is accepted only if its key is the agent's address, so a stale hint falls
    // through to the lookup by key.
    if (hinted.first == *address) return &hinted.second;
  }
  return wallets.find(*address);
}

std::optional<wallet::WalletView> wallet_mut(const AddressBookView& book, const core::EthAddr& address) {
  auto wallet = book.field<&AddressBook::wallets>().try_entry(address);
  if (!wallet) return std::nullopt;
  return wallet->erased();
}

namespace {

// The book's record of a wallet change, made where the log keeps it rather than level
// by level: the change (or what makes it) goes into the wallets' entry update, and
// that into the book's field change.
template <class WalletRecord>
void record_in_book(const AddressBookView& book, const core::EthAddr& address, WalletRecord&& change) {
  using WalletsChange = revertible::change_t<decltype(AddressBook::wallets)>;
  // The lambda holds references to the arguments and forwards the change out of them, so it must
  // run at most once and before this function returns.
  const auto wallets_change = [&] {
    return WalletsChange{decltype(WalletsChange::record)(std::in_place_type<typename WalletsChange::Update>, address,
                                                         std::forward<WalletRecord>(change))};
  };
  book.record_field<&AddressBook::wallets>(
      revertible::MadeInPlace<WalletsChange, decltype(wallets_change)>{wallets_change});
}

}  // namespace

void record_wallet_change(const AddressBookView& book, const core::EthAddr& address, WalletChange&& change) {
  record_in_book(book, address, std::move(change));
}

void record_wallet_change(const AddressBookView& book, const core::EthAddr& address,
                          const revertible::ErasedMaker<WalletChange>& make) {
  // Nothing is made yet: the wrapped maker stands where the change would, and runs when the
  // wallets' update is built around it.
  record_in_book(book, address, revertible::MadeInPlace<WalletChange, revertible::ErasedMaker<WalletChange>>{make});
}

}  // namespace kvq::sim
