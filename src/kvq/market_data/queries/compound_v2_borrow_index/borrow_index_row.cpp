#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_row.hpp"

#include <utility>

#include "kvq/serial/record.hpp"

namespace kvq::serial {

std::expected<market_data::BigInt, Error> Codec<market_data::BigInt>::read(Reader& r) {
  auto parts = Codec<std::pair<std::int8_t, market_data::BigUint>>::read(r);
  if (!parts) return std::unexpected(std::move(parts.error()));
  auto& [sign, magnitude] = *parts;
  if (sign < -1 || sign > 1 || (sign == 0) != magnitude.digits.empty()) {
    return std::unexpected(Error("a big integer's sign must be -1, 0 or 1, and 0 exactly for zero"));
  }
  return market_data::BigInt{sign, std::move(magnitude)};
}

Value Codec<market_data::BigInt>::write(const market_data::BigInt& x, const WriteContext& w) {
  return Codec<std::pair<std::int8_t, market_data::BigUint>>::write({x.sign, x.magnitude}, w);
}

}  // namespace kvq::serial

template <>
struct kvq::serial::Description<kvq::market_data::CompoundV2MarketBorrowIndex> {
  using R = kvq::market_data::CompoundV2MarketBorrowIndex;
  static constexpr auto value = record<R>(
      "CompoundV2MarketBorrowIndex", field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>(),
      field("block_number", &R::block_number), field("borrow_index", &R::borrow_index));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::CompoundV2MarketBorrowIndex)
