#pragma once
// The shared state inside a saved simulator:
//   {"address_book": …, "protocol_states": {id: {tag: body}}, "protocols": {id: {tag: body}},
//    "runtime": "StateRuntime", "tessarul_client": "TessarulDataSource" | null,
//    "parameters": …, "spot_oracle": …}
// also read from a seven-value array. The two handles are written as marker texts only;
// reading any text re-binds them to the reading process's runtime and market-data
// configuration (a missing "tessarul_client" means none). Map keys are protocol ids
// (an identifier or an address); a key given twice keeps the later entry.
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/serial/codec.hpp"

template <>
struct kvq::serial::Codec<kvq::engine::SharedState> : kvq::serial::DeclaredRecord<kvq::engine::SharedState> {};
