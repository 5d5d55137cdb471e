/*
 * Converts an engine::AddressBook to and from a serial value by handing both directions to one
 * field-list codec, which pairs each member's own codec with a name from a shared table.
 */
#include "kvq/engine/address_book_codec.hpp"

#include "kvq/core/text_codecs.hpp"
#include "kvq/engine/eth_addr_codec.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/wallet/field_list_codec.hpp"
#include "kvq/wallet/wallet_codec.hpp"

namespace kvq::serial {
namespace {

using AgentAddrs = decltype(engine::AddressBook::agent_addrs);
using Wallets = decltype(engine::AddressBook::wallets);
using AddressBookFields = FieldList<Codec<AgentAddrs>, Codec<Wallets>>;
// The order is shared by the codec list, the std::get indexes in read and the arguments in write,
// so a change to one must be made in all.
constexpr std::array<std::string_view, 2> kNames = {"agent_addrs", "wallets"};

}  // namespace

std::expected<engine::AddressBook, Error> Codec<engine::AddressBook>::read(const Value& v, ReadContext& cx) {
  auto fields = AddressBookFields::read(v, cx, "AddressBook", kNames);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return engine::AddressBook{std::move(std::get<0>(*fields)), std::move(std::get<1>(*fields))};
}

Value Codec<engine::AddressBook>::write(const engine::AddressBook& x, const WriteContext& w) {
  return AddressBookFields::write(w, kNames, x.agent_addrs, x.wallets);
}

}  // namespace kvq::serial
