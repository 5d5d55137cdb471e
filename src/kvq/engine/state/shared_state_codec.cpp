/*
 * Describes a shared state as one serial record, a table pairing each field's name with its
 * member. The two failure records are absent from the table, so saving a state drops them.
 */
#include "kvq/engine/state/shared_state_codec.hpp"

#include "kvq/core/text_codecs.hpp"
#include "kvq/lang/parameters_codec.hpp"
#include "kvq/market_data/engine_access/handle_codecs.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/revertible/protocol_state_codec.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/address_book_codec.hpp"
#include "kvq/sim/protocol.hpp"

template <>
struct kvq::serial::Description<kvq::engine::SharedState> {
  using T = kvq::engine::SharedState;
  // Only the client is optional: input without it still reads, as a state without market data.
  static constexpr auto value =
      record<T>("SharedState", field("address_book", &T::address_book), field("protocol_states", &T::protocol_states),
                field("protocols", &T::protocols), field("runtime", &T::runtime),
                field("tessarul_client", &T::tessarul_client, Presence::Optional), field("parameters", &T::parameters),
                field("spot_oracle", &T::spot_oracle));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::SharedState)
