/*
 * Declares how a token's information is serialised: the key each member goes under, with name and
 * symbol marked optional while address, decimals and verified are not.
 */
#include "kvq/market_data/queries/token_info/token_info_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlTokenInfo> {
  using R = kvq::market_data::GQlTokenInfo;
  static constexpr auto value =
      record<R>("GQlTokenInfo", field("address", &R::address), field("name", &R::name, Presence::Optional),
                field("symbol", &R::symbol, Presence::Optional), field("decimals", &R::decimals),
                field("verified", &R::verified));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlTokenInfo)
