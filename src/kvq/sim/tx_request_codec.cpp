#include "kvq/sim/tx_request_codec.hpp"

#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

// JSON has no number for NaN or the infinities: the writer puts null and null reads
// back as NaN, so an infinite order comes back as NaN (and a negative NaN as a
// positive one). MessagePack keeps every order's bits.
template <>
struct kvq::serial::Description<kvq::sim::TxRequest> {
  static constexpr auto value =
      record<sim::TxRequest>("TxRequest", field("protocol", &sim::TxRequest::protocol),
                             field("source", &sim::TxRequest::source), field("sender", &sim::TxRequest::sender),
                             field("order", &sim::TxRequest::order), field("payload", &sim::TxRequest::payload));
};
KVQ_SERIAL_RECORD_READ_WRITE(kvq::sim::TxRequest)
