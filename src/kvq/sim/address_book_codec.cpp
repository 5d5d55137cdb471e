/*
 * Defines the reading and writing of the address book from its declared fields.
 */
#include "kvq/sim/address_book_codec.hpp"

#include "kvq/core/text_codecs.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/eth_addr_codec.hpp"
#include "kvq/wallet/wallet_codec.hpp"

KVQ_SERIAL_RECORD_READ_WRITE(kvq::sim::AddressBook)
