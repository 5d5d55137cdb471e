#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_row.hpp"

#include <fmt/format.h>

#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/market_data/unsigned_column.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {
namespace {

// Decimal digits into 32-bit limbs, least significant first, no high zero limb.
BigUint limbs_of(std::string_view digits) {
  BigUint out;
  for (const char c : digits) {
    std::uint64_t carry = static_cast<std::uint64_t>(c - '0');
    for (std::uint32_t& limb : out.digits) {
      const std::uint64_t x = std::uint64_t{limb} * 10 + carry;
      limb = static_cast<std::uint32_t>(x);
      carry = x >> 32;
    }
    if (carry != 0) out.digits.push_back(static_cast<std::uint32_t>(carry));
  }
  return out;
}

BigInt signed_of(bool negative, std::string_view digits) {
  BigUint magnitude = limbs_of(digits);
  if (magnitude.digits.empty()) return {};
  return BigInt{static_cast<std::int8_t>(negative ? -1 : 1), std::move(magnitude)};
}

}  // namespace

std::expected<BigInt, std::string> BigInt::parse(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  for (const char c : text)
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
  return signed_of(negative, text);
}

BigInt BigInt::integer_part(const BigDecimal& d) {
  if (d.scale <= 0) return signed_of(d.negative, d.digits + std::string(static_cast<std::size_t>(-d.scale), '0'));
  const auto kept = static_cast<std::int64_t>(d.digits.size()) - d.scale;
  if (kept <= 0) return {};
  return signed_of(d.negative, std::string_view(d.digits).substr(0, static_cast<std::size_t>(kept)));
}

std::expected<CompoundV2MarketBorrowIndex, ColumnError> map_borrow_index_row(const DbRow& row) {
  CompoundV2MarketBorrowIndex r;
  r.timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 0));
  r.block_number = KVQ_TRY(unsigned_i64_column(row, 1));
  r.borrow_index = BigInt::integer_part(KVQ_TRY(db_row_get<kinds::Decimal>(row, 2)));
  return r;
}

}  // namespace kvq::market_data

namespace kvq::serial {

// [sign, limbs]: a sign of 0 or a magnitude of zero is zero; high zero limbs are dropped.
std::expected<market_data::BigInt, Error> Codec<market_data::BigInt>::read(Reader& r) {
  std::int8_t sign = 0;
  market_data::BigUint magnitude;
  KVQ_TRY(read_fixed(r, "a tuple of size 2", "a tuple of size 2", 2, [&](Reader& er, std::size_t i) -> Step {
    if (i == 0) {
      auto v = KVQ_TRY(er.scalar());
      const i128 x = KVQ_TRY(read_signed(*v, er.cx(), -128, 127, "i8"));
      if (x < -1 || x > 1) return std::unexpected(er.invalid_value(*v, "a sign of -1, 0, or 1"));
      sign = static_cast<std::int8_t>(x);
      return {};
    }
    return read_seq(er, "a sequence of unsigned 32-bit numbers", [&](Reader& dr) -> Step {
      magnitude.digits.push_back(KVQ_TRY(Codec<std::uint32_t>::read(dr)));
      return {};
    });
  }));
  while (!magnitude.digits.empty() && magnitude.digits.back() == 0) magnitude.digits.pop_back();
  if (sign == 0 || magnitude.digits.empty()) return market_data::BigInt{};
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
