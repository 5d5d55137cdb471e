/*
 * Turns the replay generator, its loader and its queued entries into their saved form and back.
 * The loader and the generator are described field by field, while a queued entry is read and
 * written by hand as a tuple of three. Registering ties the generator's tag to its reader, so that
 * a generator held only through its base pointer can be read back. The text keys and the order
 * within the tuple are the saved form: changing either makes earlier saves unreadable.
 */
#include "kvq/engine/replay/historical_generator_codec.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/market_data/engine_access/handle_codecs.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/boxed_reader.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/eth_addr_codec.hpp"
#include "kvq/sim/tx_request_codec.hpp"

namespace kvq::engine {
namespace {

// The queue as a sequence of entries.
struct QueueCodec {
  // Read into a vector first and then moved entry by entry into the deque. The saved order becomes
  // the queue order without a sort, and the generator relies on it being block order.
  static std::expected<TessarulHistoricalGenerator::Queue, serial::Error> read(serial::Reader& r) {
    auto entries = serial::Codec<std::vector<QueuedRequest>>::read(r);
    if (!entries) return std::unexpected(std::move(entries.error()));
    return TessarulHistoricalGenerator::Queue(std::make_move_iterator(entries->begin()),
                                              std::make_move_iterator(entries->end()));
  }
  // Written front first, the order in which `read` rebuilds the queue.
  static serial::Value write(const TessarulHistoricalGenerator::Queue& queue, const serial::WriteContext& w) {
    std::vector<serial::Value> items;
    items.reserve(queue.size());
    for (const auto& entry : queue) items.push_back(serial::Codec<QueuedRequest>::write(entry, w));
    return serial::Value::array(std::move(items));
  }
};

}  // namespace
}  // namespace kvq::engine

template <>
struct kvq::serial::Description<kvq::engine::HistoricalLoader> {
  using T = kvq::engine::HistoricalLoader;
  // The member names may change freely, the quoted keys may not. The address and the three factors
  // name their codecs explicitly, so they do not go through the default codec of their types.
  static constexpr auto value =
      record<T>("HistoricalLoader", field("source", &T::source), field("name", &T::name),
                field("pool_address", &T::pool_address).with<kvq::market_data::RowAddressCodec>(),
                field("factor", &T::factor).with<kvq::market_data::DecimalOrNumberCodec>(),
                field("factor0", &T::factor0).with<kvq::market_data::DecimalOrNumberCodec>(),
                field("factor1", &T::factor1).with<kvq::market_data::DecimalOrNumberCodec>());
};
template <>
struct kvq::serial::Description<kvq::engine::TessarulHistoricalGenerator> {
  using T = kvq::engine::TessarulHistoricalGenerator;
  // The last handed-out block and its trace indexes are left out, so a generator read back starts
  // with none and its `take_back` restores nothing until a batch has been handed out.
  static constexpr auto value =
      record<T>("TessarulHistoricalGenerator", field("id", &T::generator_id), field("cache", &T::cache),
                field("values", &T::values).with<kvq::engine::QueueCodec>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::HistoricalLoader)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::engine::TessarulHistoricalGenerator)

namespace kvq::serial {

// The position decides the type: in [120, 3, request], 120 is read as the 64-bit block, 3 as the
// 32-bit trace index and the rest as the request. The optionals let each part be filled in turn
// without a default request.
std::expected<engine::QueuedRequest, Error> Codec<engine::QueuedRequest>::read(Reader& r) {
  std::optional<std::uint64_t> block;
  std::optional<std::uint32_t> trace;
  std::optional<sim::TxRequest> request;
  auto done = read_fixed(r, "a tuple of size 3", "a tuple of size 3", 3, [&](Reader& er, std::size_t i) {
    if (i == 0) return read_into(er, block);
    if (i == 1) return read_into(er, trace);
    return read_into(er, request);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read_fixed succeeded, so all three were read
  return engine::QueuedRequest{*block, *trace, *std::move(request)};
}

// The order here must match the positions tested in `read`.
Value Codec<engine::QueuedRequest>::write(const engine::QueuedRequest& x, const WriteContext& w) {
  return Value::array(
      {Value::uint(x.block_number), Value::uint(x.trace_index), Codec<sim::TxRequest>::write(x.request, w)});
}

}  // namespace kvq::serial

namespace kvq::engine {

serial::Value TessarulHistoricalGenerator::write_body(const serial::WriteContext& w) const {
  return serial::Codec<TessarulHistoricalGenerator>::write(*this, w);
}

void register_historical_generator() {
  static std::once_flag once;
  // Later calls do nothing, so several callers may each ask for the registration. A tag the
  // registry refuses panics with the registry's own text instead of leaving the generator
  // unreadable.
  std::call_once(once, [] {
    if (auto added = sim::tx_generator_registry().add(
            TessarulHistoricalGenerator::kTag, &serial::read_boxed<sim::TxGeneratorPtr, TessarulHistoricalGenerator>);
        !added)
      kvq::panic(added.error().text());
  });
}

}  // namespace kvq::engine
