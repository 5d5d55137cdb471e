/*
 * Describes the generation parameters as a record once, so that reading and writing share one list
 * of members and their order.
 */
#include "kvq/core/text_codecs.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/uniswap_v3/factory/transaction_generation.hpp"

template <>
struct kvq::serial::Description<kvq::uniswap_v3::TransactionGenerationParams> {
  using T = kvq::uniswap_v3::TransactionGenerationParams;
  // An absent tick_spacing reads as none and absent values as an empty map; frequency must be
  // given.
  static constexpr auto value =
      record<T>("TransactionGenerationParams", field("tick_spacing", &T::tick_spacing, Presence::Optional),
                field("frequency", &T::frequency), field("values", &T::values, Presence::Default))
          .deny_unknown_fields();
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::TransactionGenerationParams)
