// Numbers from outside (rows, answers, cache files) are judged against what they
// feed before they are expanded: sizes that would take minutes or gigabytes to write
// out are refused at the cost of reading their text.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/sqrt_price_rate.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_query.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/shown_result.hpp"

namespace kvq::market_data {
namespace {

// The length comes first in the parameters of std::string's fill constructor and last here, so a
// call reads as "this digit, n times".
std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// The limbs are taken lowest first: every limb below the last counts in full, the last only up to
// its highest set bit. 10^100000 - 1 fills 10,382 limbs of 32 bits with a top limb of 1, so 32 *
// 10381 + 1 = 332,193 bits. A zero top limb would still count the full limbs beneath it, so the
// answer is the bit length only for trimmed values.
template <class Limb>
std::string bits_of(const std::vector<Limb>& limbs) {
  // Zero may come as no limbs at all; without this return, size() - 1 would wrap round and back()
  // would read from an empty vector.
  if (limbs.empty()) return "0 bits";
  // The width follows the limb type, so readers that store limbs of different sizes must still
  // answer with the same text.
  const std::size_t width = 8 * sizeof(Limb);
  return std::to_string(width * (limbs.size() - 1) + std::bit_width(limbs.back())) + " bits";
}

// Every reader of an unbounded integer's text, as the bit length of what it read or
// its failure.
TEST(HostileNumbers, IntegerTextsAreJudgedByTheirDigitCountFirst) {
  // Each reader turns a success into a bit length and a failure into its message, so that one
  // table of expectations holds for all five, whatever their result and error types.
  const struct {
    const char* reader;
    std::function<std::string(const std::string&)> read;
  } readers[] = {
      {"BigUint::parse_decimal",
       [](const std::string& t) {
         auto v = BigUint::parse_decimal(t);
         return v ? bits_of(v->digits) : v.error();
       }},
      {"BigInt::parse",
       [](const std::string& t) {
         // The sign is put before the same digits, so the largest case is 100,001 characters long
         // here and must still be read: the minus is not counted as a digit.
         auto v = BigInt::parse("-" + t);
         return v ? bits_of(v->magnitude.digits) : v.error();
       }},
      {"parse_big_unsigned",
       [](const std::string& t) {
         auto v = parse_big_unsigned(t);
         return v ? bits_of(v->limbs) : v.error();
       }},
      {"slot0_from_twin",
       [](const std::string& t) {
         auto v = slot0_from_twin(GQlUniswapV3PoolSlot0Data{{}, 1, 0, t});
         return v ? bits_of(v->sqrt_price_ratio_x96.digits) : v.error().to_string();
       }},
      {"borrow_index_from_graphql",
       [](const std::string& t) {
         auto v = borrow_index_from_graphql(GQlCompoundV2MarketBorrowIndex{{}, 1, t});
         return v ? bits_of(v->borrow_index.magnitude.digits) : v.error().to_string();
       }},
  };
  const std::string too_large = "number too large to fit in target type";
  // Leading zeros do not count: 100,003 characters that start with "000" are read, while a one and
  // 100,000 zeros are one digit too many. The last text is both too long and malformed, and must
  // be reported as malformed, so the characters are checked to the end before the size is refused.
  const std::pair<std::string, std::string> cases[] = {
      // 10^100000 - 1, the largest value: 332,193 bits.
      {repeated('9', 100000), "332193 bits"},
      {"000" + repeated('9', 100000), "332193 bits"},
      {"1" + repeated('0', 100000), too_large},
      {"1" + repeated('0', 999999), too_large},
      {"1" + repeated('0', 999999) + "x", "invalid digit found in string"},
  };
  // The message gives the text's length in place of the text, which can run to a million
  // characters.
  for (const auto& r : readers)
    for (const auto& [text, expected] : cases)
      EXPECT_EQ(r.read(text), expected) << r.reader << " of " << text.size() << " characters";
}

// What the largest integer read from text becomes in a cache file reads back, and
// prints as the digits it came from; one 32-bit digit more is refused, whatever the
// file's format.
TEST(HostileNumbers, CacheIntegersAreJudgedByTheirLimbCount) {
  const std::string nines = repeated('9', 100000);
  const auto price = BigUint::parse_decimal(nines);
  ASSERT_TRUE(price);
  // Ties the two limits together: the largest value the text readers accept takes exactly the
  // number of limbs the cache readers allow. Were either limit moved alone, a value read from text
  // could be written to a cache file and then refused when read.
  EXPECT_EQ(price->digits.size(), kMaxIntegerLimbs);
  EXPECT_EQ(price->to_string(), nines);
  EXPECT_EQ(BigInt::parse("-" + nines)->to_string(), "-" + nines);

  // The payloads are made from raw limbs and not from text, since the text readers would refuse a
  // number this long before it could be written.
  const auto slot0_payload = [](const std::vector<std::uint32_t>& limbs) {
    return *serial::to_json(cached::UniswapV3PoolSlot0DataResult{UniswapV3PoolSlot0Data{{}, 1, 0, BigUint{limbs}}});
  };
  // The leading 1 is the sign, so the index is positive and prints as the same digits as the
  // price, without a minus.
  const auto index_payload = [](const std::vector<std::uint32_t>& limbs) {
    return *serial::to_json(
        cached::CompoundV2MarketBorrowIndexResult{CompoundV2MarketBorrowIndex{{}, 1, BigInt{1, BigUint{limbs}}}});
  };
  // A refusal comes back as text like a value does, so the same reader serves the round trip and
  // the oversized payloads.
  const auto read_slot0 = [](const std::string& payload) -> std::string {
    auto row = decode_cache_payload<cached::UniswapV3PoolSlot0DataResult>(CacheFormat::JSON, payload);
    return row ? (*row)->sqrt_price_ratio_x96.to_string() : row.error().to_string();
  };
  const auto read_index = [](const std::string& payload) -> std::string {
    auto row = decode_cache_payload<cached::CompoundV2MarketBorrowIndexResult>(CacheFormat::JSON, payload);
    return row ? (*row)->borrow_index.to_string() : row.error().to_string();
  };
  EXPECT_EQ(read_slot0(slot0_payload(price->digits)), nines);
  EXPECT_EQ(read_index(index_payload(price->digits)), nines);

  // 10,383 limbs, one over the limit, and all of them nonzero, so that none can be dropped as a
  // high zero. Only the start of the message is compared, as the reader may add where in the
  // payload it stopped.
  std::vector<std::uint32_t> longer(kMaxIntegerLimbs + 1, 1);
  const std::string refused = "invalid length 10383, expected at most 10382 32-bit digits";
  EXPECT_TRUE(read_slot0(slot0_payload(longer)).starts_with(refused));
  EXPECT_TRUE(read_index(index_payload(longer)).starts_with(refused));
  // High zero digits are no part of the value.
  longer.back() = 0;
  // With its top limb zero the list is still 10,383 long, but the value has 10,382 limbs of 1.
  // That is a little over 2^332192, about 10^99999.76, hence 100,000 decimal digits.
  EXPECT_EQ(read_slot0(slot0_payload(longer)).size(), 100000u);
}

// A decimal's exponent stays a scale, never written out; one beyond what Python's
// decimal.Decimal holds (adjusted exponent ±999,999,999,999,999,999) is refused.
TEST(HostileNumbers, DecimalExponentsStayUnexpandedWithinTheirRange) {
  const auto overflow = [](const char* text) { return fmt::format("Exponent overflow when parsing '{}'", text); };
  // The limit is on the adjusted exponent, which is the written exponent plus the number of digits
  // before the point, less one. 12e999999999999999998 adjusts to 999999999999999999 and is kept;
  // 12e999999999999999999 adjusts to 10^18 and is refused, as is 0.1e-999999999999999999 at
  // -10^18. Zero is read whatever its exponent here and prints as a plain 0.
  const std::pair<const char*, std::string> cases[] = {
      {"1e999999999", "1e+999999999"},
      {"-25e-999999999", "-2.5E-999999998"},
      {"9e999999999999999999", "9e+999999999999999999"},
      {"12e999999999999999998", "12e+999999999999999998"},
      {"1e-999999999999999999", "1E-999999999999999999"},
      {"0e9223372036854775807", "0"},
      {"1e1000000000000000000", overflow("1e1000000000000000000")},
      {"12e999999999999999999", overflow("12e999999999999999999")},
      {"1e-1000000000000000000", overflow("1e-1000000000000000000")},
      {"0.1e-999999999999999999", overflow("0.1e-999999999999999999")},
  };
  for (const auto& [text, expected] : cases) {
    auto d = BigDecimal::parse(text, serial::Secrets::none());
    EXPECT_EQ(d ? d->to_string() : d.error(), expected) << text;
  }
}

// The liquidity and the borrow index come cast to decimal(38): a column is judged
// against those 38 digits before any digit is written out, and a scaling that puts
// the amount beyond every decimal's range is an error of its own column.
TEST(HostileNumbers, Decimal38ColumnsAreJudgedBeforeTheyAreExpanded) {
  const auto columns = [](std::vector<DbColumn> list) {
    return std::make_shared<const std::vector<DbColumn>>(std::move(list));
  };
  const DbColumn bigint{MYSQL_TYPE_LONGLONG, 0, "BIGINT"}, integer{MYSQL_TYPE_LONG, 0, "INT"},
      decimal{MYSQL_TYPE_NEWDECIMAL, 0, "DECIMAL"}, datetime{MYSQL_TYPE_DATETIME, 0, "DATETIME"};
  // The order must match the values in the row built below, since the mapper's errors name a
  // column by its position from 0: the scaling is column 0 and the liquidity column 5.
  const auto position_columns = columns({bigint,
                                         bigint,
                                         {MYSQL_TYPE_STRING, BINARY_FLAG, "BINARY"},
                                         integer,
                                         integer,
                                         decimal,
                                         datetime,
                                         datetime,
                                         integer});
  const auto index_columns = columns({datetime, bigint, decimal});
  // Only the scaling and the liquidity vary, and the other seven values are valid, so an error can
  // come from no other column. The result is the liquidity times 10^-scaling: "12" moves the point
  // of 38 nines twelve places to the left.
  const auto amount = [&](std::string scaling, std::string liquidity) {
    const DbRow row{DbKind::StarRocks,
                    position_columns,
                    {std::move(scaling), std::nullopt, std::string(20, '\x01'), "-10", "10", std::move(liquidity),
                     "2021-05-05 21:42:11", "2021-05-06 00:00:00", "1"}};
    auto r = map_liquidity_position_row(row);
    return r ? r->lp_amount.to_string() : r.error().to_string();
  };
  const auto index = [&](std::string value) {
    const DbRow row{DbKind::StarRocks, index_columns, {"2021-03-01 00:00:00", "1", std::move(value)}};
    auto r = map_borrow_index_row(row);
    return r ? r->borrow_index.to_string() : r.error().to_string();
  };
  const std::string nines38 = repeated('9', 38);
  const auto too_large = [](std::size_t column, const std::string& shown) {
    return fmt::format("error occurred while decoding column {}: {} does not fit in decimal(38)", column, shown);
  };
  // The digits after the point are cut, not rounded: -12345.678e2 is -1234567.8, becomes -1234567,
  // and prints as -0.000001234567 at scaling 12. 1e37 has 38 digits and fits, 1e38 has 39 and does
  // not. A refused text of 100,000 digits is shown by its first 100 characters only.
  const std::pair<std::string, std::string> results[] = {
      {amount("12", nines38), "99999999999999999999999999.999999999999"},
      {amount("12", "-12345.678e2"), "-0.000001234567"},
      {amount("12", "9.99e-999999999"), "0"},
      {amount("0", "1e37"), "1" + repeated('0', 37)},
      {amount("12", "1e38"), too_large(5, "1e+38")},
      {amount("12", "1e999999999"), too_large(5, "1e+999999999")},
      {amount("12", "1" + repeated('0', 99999)),
       too_large(5, "1" + repeated('0', 99) + "… (truncated; was 100000 bytes long)")},
      {amount("999999999999999999", "1"), "1E-999999999999999999"},
      {amount("-1000000000000000000", "1"),
       "error occurred while decoding column 0: -1000000000000000000 decimal places are out of range"},
      {index(nines38), nines38},
      {index("-1e37"), "-1" + repeated('0', 37)},
      {index("1e1000000"), too_large(2, "1e+1000000")},
      {index("1e999999999"), too_large(2, "1e+999999999")},
  };
  for (const auto& [got, expected] : results) EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace kvq::market_data
