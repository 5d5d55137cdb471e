// Document forms of the pool descriptions a spot source carries.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/float_text.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/eth_addr_codec.hpp"
#include "kvq/spot/pool_description.hpp"

// The decimals name their codec because they are saved in the two-element `Pair` form, with that
// form's own error text.
template <>
struct kvq::serial::Description<kvq::spot::CustomPoolInfo> {
  using T = kvq::spot::CustomPoolInfo;
  static constexpr auto value =
      record<T>("CustomPoolInfo", field("tokens", &T::tokens),
                field("tokens_decimals", &T::tokens_decimals).with<PairCodec<std::uint8_t>>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::CustomPoolInfo)

namespace kvq::serial {

template <class T>
std::expected<std::array<T, 2>, Error> PairCodec<T>::read(Reader& r) {
  // Optional slots let an element type without a default value be read in place.
  std::array<std::optional<T>, 2> read;
  KVQ_TRY(read_fixed(r, "tuple struct Pair", "tuple struct Pair with 2 elements", 2,
                     [&](Reader& er, std::size_t i) { return read_into(er, read[i]); }));
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read_fixed read both
  return std::array<T, 2>{*std::move(read[0]), *std::move(read[1])};
}

template <class T>
Value PairCodec<T>::write(const std::array<T, 2>& x, const WriteContext& w) {
  return Value::array({Codec<T>::write(x[0], w), Codec<T>::write(x[1], w)});
}

// The member templates are defined in this source file, so the element types used elsewhere must
// be instantiated here; another type would compile against the header but fail to link.
template struct PairCodec<std::uint8_t>;
template struct PairCodec<core::EthAddr>;

namespace {

using market_data::BigDecimal;
using market_data::CalibrationParam;
using market_data::HistoricalPoolInfo;

// The writer indexes this table with the enum's numeric value, so the names must stand in the
// order of `CalibrationParam`.
constexpr std::array<std::string_view, 1> kCalibrationParams = {"MaxTvl"};
// Follows the order of the alternatives in `SpotPoolInfo::info`. The writer picks a tag by the
// variant's index and the reader picks a type by the tag's index, so a change to one order needs
// the same change to the other.
constexpr std::array<std::string_view, 2> kPoolInfoTags = {"Historical", "Custom"};

// The fee tier: the decimal's text, or a number taken by its shortest text.
struct FeeTierCodec {
  // Brings the accepted kinds to text first, so that a tier given as the number 3000 and one given
  // as the text "3000" go through the same decimal parse. Other kinds are refused as a type error
  // before the parse.
  static std::expected<BigDecimal, Error> read(Reader& r) {
    const Value* v = KVQ_TRY(r.scalar());
    std::string text;
    switch (v->kind()) {
      case Kind::Text: text = v->as_text(); break;
      case Kind::UInt: text = fmt::format("{}", v->as_uint()); break;
      case Kind::NegInt: text = fmt::format("{}", v->as_negint()); break;
      case Kind::Float: text = float_plain(v->as_float()); break;
      default: return std::unexpected(r.invalid_type(*v, "a decimal string"));
    }
    auto parsed = BigDecimal::parse(text, r.cx().secrets());
    if (!parsed) return std::unexpected(r.at(errors::custom(parsed.error()), *v));
    return std::move(*parsed);
  }
};

// The members while they are read (the symbols have no empty value).
struct PoolInfoSlots {
  std::optional<core::TokenSymbolPair> tokens;
  std::array<core::EthAddr, 2> token_addresses{};
  std::array<std::uint8_t, 2> token_decimals{};
  core::EthAddr pool_address;
  BigDecimal fee_tier;
  double tvl = 0;
  bool reversed = false;
};

// The position of a key is its identity: the switch in `read_pool_info_field` goes by this index,
// and the `add` calls in the writer follow the same order. A key that is inserted or moved here
// has to be inserted or moved in both.
constexpr std::array<std::string_view, 8> kPoolInfoKeys = {
    "tokens", "token_addresses", "token_decimals", "pool_address", "fee_tier", "tvl", "calibration_param", "reversed"};
constexpr std::array<Presence, 8> kAllRequired = {};
constexpr std::array<bool, 8> kNoneFlattened = {};
constexpr std::array<Expectation, 8> kNoneExpected = {};
// The shape holds bare pointers and a single length, so the tables beside `kPoolInfoKeys` must
// have as many entries as it does. A ninth key therefore means resizing all four.
constexpr RecordShape kPoolInfoShape{"HistoricalPoolInfo",
                                     kPoolInfoKeys.data(),
                                     kAllRequired.data(),
                                     kNoneFlattened.data(),
                                     kNoneExpected.data(),
                                     kPoolInfoKeys.size(),
                                     0};

// For members whose form the caller chooses by naming the codec `C`. The slot is assigned only
// after the read has succeeded.
template <class C, class T>
Step read_with(Reader& r, T& slot) {
  slot = KVQ_TRY(C::read(r));
  return {};
}

// Callback that `read_record` runs with the index of a key. `self` carries no type, so it must be
// the `PoolInfoSlots` that was passed along with this function.
Step read_pool_info_field(void* self, std::size_t index, Reader& r) {
  auto& s = *static_cast<PoolInfoSlots*>(self);
  switch (index) {
    case 0: return read_into(r, s.tokens);
    case 1: return read_with<PairCodec<core::EthAddr>>(r, s.token_addresses);
    case 2: return read_with<PairCodec<std::uint8_t>>(r, s.token_decimals);
    case 3: return read_into(r, s.pool_address);
    case 4: return read_with<FeeTierCodec>(r, s.fee_tier);
    case 5: return read_into(r, s.tvl);
    // Read only to check the name. There is a single possible value, so it gets no slot and the
    // caller fills in `MaxTvl` itself; a second value would need a slot here and a change there.
    case 6: KVQ_TRY(read_unit_enum(r, "CalibrationParam", kCalibrationParams)); return {};
    default: return read_into(r, s.reversed);
  }
}

}  // namespace

// Collects the members in slots first, because the saved record holds the pair as one value while
// the result keeps base and quote apart. The result is filled by position, so its order must match
// the fields of `HistoricalPoolInfo`.
std::expected<HistoricalPoolInfo, Error> Codec<HistoricalPoolInfo>::read(Reader& r) {
  PoolInfoSlots s;
  KVQ_TRY(read_record(r, kPoolInfoShape, &s, &read_pool_info_field));
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read_record checked every key was there
  const core::TokenSymbolPair& tokens = *s.tokens;
  return HistoricalPoolInfo{tokens.base(), tokens.quote(), s.token_addresses,        s.token_decimals, s.pool_address,
                            s.fee_tier,    s.tvl,          CalibrationParam::MaxTvl, s.reversed};
}

Value Codec<HistoricalPoolInfo>::write(const HistoricalPoolInfo& x, const WriteContext& w) {
  // The array form carries no names, so there the order of the `add` calls alone tells the values
  // apart.
  const bool positional = w.form == RecordForm::FieldArray;
  Value out = positional ? Value::array() : Value::map();
  std::size_t key = 0;
  // Takes the next key name with each call; the fourth call, for example, writes "pool_address".
  // Leaving out or swapping a call would put later values under the wrong names without an error
  // here.
  auto add = [&](Value v) {
    if (positional)
      out.push(std::move(v));
    else
      out.insert(kPoolInfoKeys[key], std::move(v));
    ++key;
  };
  // Joins both symbols into the one pair text that the reader splits again.
  add(Value::text(fmt::format("{}/{}", x.base, x.quote)));
  add(PairCodec<core::EthAddr>::write(x.token_addresses, w));
  add(PairCodec<std::uint8_t>::write(x.token_decimals, w));
  add(Codec<core::EthAddr>::write(x.pool_address, w));
  // Written as text, which keeps the decimal's digits out of floating point.
  add(Value::text(x.fee_tier.to_string()));
  add(Value::floating(x.tvl));
  add(unit_variant(kCalibrationParams[static_cast<std::size_t>(x.calibration_param)]));
  add(Value::boolean(x.reversed));
  return out;
}

std::expected<spot::SpotPoolInfo, Error> Codec<spot::SpotPoolInfo>::read(Reader& r) {
  return read_external<spot::SpotPoolInfo>(r, "SpotPoolInfo", kPoolInfoTags,
                                           [](VariantBody& b) -> std::expected<spot::SpotPoolInfo, Error> {
                                             // Index 0 is "Historical"; with two tags in the
                                             // table, the other case can only be "Custom".
                                             if (b.index() == 0)
                                               return spot::SpotPoolInfo{KVQ_TRY(b.newtype<HistoricalPoolInfo>())};
                                             return spot::SpotPoolInfo{KVQ_TRY(b.newtype<spot::CustomPoolInfo>())};
                                           });
}

// The held alternative decides both halves of the output: its index gives the tag and its type
// gives the codec of the body. A `CustomPoolInfo` has index 1 and is written under "Custom".
Value Codec<spot::SpotPoolInfo>::write(const spot::SpotPoolInfo& x, const WriteContext& w) {
  return std::visit(
      [&](const auto& info) {
        return external(kPoolInfoTags[x.info.index()], Codec<std::remove_cvref_t<decltype(info)>>::write(info, w));
      },
      x.info);
}

}  // namespace kvq::serial
