#pragma once
// Transaction requests in documents: {"protocol", "source", "sender", "order", "payload"}
// or the five values in that order. The sender is "0x" and 40 lower-case hex digits in
// text formats and its 20 raw bytes in MessagePack; a non-finite order is written as
// null, which reads back as NaN; the payload is {tag: body}.
#include "kvq/serial/codec.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::serial {

template <>
struct Codec<sim::TxRequest> : DeclaredRecord<sim::TxRequest> {};

}  // namespace kvq::serial
