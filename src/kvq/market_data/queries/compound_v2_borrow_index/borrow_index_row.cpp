/*
 * Builds the borrow index record from a SQL row and defines the serialized forms of BigInt and of
 * the record. A BigInt arises in three ways, from decimal text, from a decimal column or from a
 * [sign, limbs] tuple, and each ends with zero in one form, so the defaulted equality can compare
 * fields directly. The serial description then uses the BigInt codec for the index.
 */
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_row.hpp"

#include <fmt/format.h>

#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/decimal38_column.hpp"
#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {
namespace {

// Expects a magnitude whose zero has no digits. The negative flag is dropped for zero, so "-0" and
// "0" give equal values.
BigInt signed_of(bool negative, BigUint magnitude) {
  if (magnitude.digits.empty()) return {};
  return BigInt{static_cast<std::int8_t>(negative ? -1 : 1), std::move(magnitude)};
}

}  // namespace

// The minus is removed first and the rest must be plain digits, so "-+5" is refused as well as
// "+5".
std::expected<BigInt, std::string> BigInt::parse(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  // Digits only: the magnitude's reader would also take a "+".
  if (text.starts_with('+')) return std::unexpected(std::string("invalid digit found in string"));
  auto magnitude = BigUint::parse_decimal(text);
  if (!magnitude) return std::unexpected(std::move(magnitude.error()));
  return signed_of(negative, std::move(*magnitude));
}

std::string BigInt::to_string() const { return (sign < 0 ? "-" : "") + magnitude.to_string(); }

// The first column that fails ends the mapping, and its ColumnError is returned in place of a
// partly filled record.
std::expected<CompoundV2MarketBorrowIndex, ColumnError> map_borrow_index_row(const DbRow& row) {
  CompoundV2MarketBorrowIndex r;
  r.timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 0));
  r.block_number = KVQ_TRY(unsigned_i64_column(row, 1));
  const BigDecimal index = KVQ_TRY(decimal38_integer_column(row, 2));
  // At most 38 digits, every one a decimal digit: nothing is left to fail.
  r.borrow_index = signed_of(index.negative, *BigUint::parse_decimal(index.digits));
  return r;
}

}  // namespace kvq::market_data

namespace kvq::serial {

// [sign, limbs]: a sign of 0 or a magnitude of zero is zero; high zero limbs are dropped,
// and a magnitude of too many refused (BigUint::from_digits).
std::expected<market_data::BigInt, Error> Codec<market_data::BigInt>::read(Reader& r) {
  std::int8_t sign = 0;
  std::vector<std::uint32_t> limbs;
  KVQ_TRY(read_fixed(r, "a tuple of size 2", "a tuple of size 2", 2, [&](Reader& er, std::size_t i) -> Step {
    if (i == 0) {
      auto v = KVQ_TRY(er.scalar());
      // Two checks with different messages: 200 fails the i8 range here, while 2 passes it and
      // fails the sign check below.
      const i128 x = KVQ_TRY(read_signed(*v, er.cx(), -128, 127, "i8"));
      if (x < -1 || x > 1) return std::unexpected(er.invalid_value(*v, "a sign of -1, 0, or 1"));
      sign = static_cast<std::int8_t>(x);
      return {};
    }
    return read_seq(er, "a sequence of unsigned 32-bit numbers", [&](Reader& dr) -> Step {
      limbs.push_back(KVQ_TRY(Codec<std::uint32_t>::read(dr)));
      return {};
    });
  }));
  auto magnitude = market_data::BigUint::from_digits(std::move(limbs));
  if (!magnitude) return std::unexpected(r.fail(std::move(magnitude.error())));
  // The two halves may disagree in the input: [0, [5]] and [-1, []] both read as plain zero.
  if (sign == 0 || magnitude->digits.empty()) return market_data::BigInt{};
  return market_data::BigInt{sign, std::move(*magnitude)};
}

// Written as a pair, the same shape read takes: minus five becomes [-1, [5]].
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
