#include "kvq/wallet/wallet_codec.hpp"

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/decimal/serialized_decimal.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::wallet {

// Holdings are always amounts in smallest units: each is tagged "Unscaled", and an
// amount tagged "Scaled" is refused.
struct HoldingsCodec {
  static std::expected<Holdings, serial::Error> read(serial::Reader& r) {
    Holdings out;
    std::optional<TokenSymbol> token;
    KVQ_TRY(serial::read_map_entries(
        r, [&](serial::Reader& kr) { return serial::read_into(kr, token); },
        [&](serial::Reader& vr) -> serial::Step {
          out.insert_or_assign(std::move(*token), KVQ_TRY(serial::Codec<decimal::UnscaledDecimal>::read(vr)).inner);
          return {};
        }));
    return out;
  }
  static serial::Value write(const Holdings& x, const serial::WriteContext& w) {
    serial::Value out = serial::Value::map();
    out.reserve(x.size());
    for (const auto& [token, amount] : x)
      out.insert(serial::Codec<TokenSymbol>::write(token, w),
                 serial::Codec<decimal::UnscaledDecimal>::write({amount}, w));
    return out;
  }
};

}  // namespace kvq::wallet

namespace kvq::serial {

// Base-2^32 digits, least significant first; zero is the empty array. Trailing zero
// digits are accepted, so any such array reads. A negative number, which no record
// holds, writes as zero.
std::expected<wallet::BigInt, Error> Codec<wallet::BigInt>::read(Reader& r) {
  std::vector<std::uint32_t> digits;
  KVQ_TRY(read_seq(r, "a sequence of unsigned 32-bit numbers", [&](Reader& dr) -> Step {
    digits.push_back(KVQ_TRY(Codec<std::uint32_t>::read(dr)));
    return {};
  }));
  return wallet::BigInt::from_digits(digits);
}

Value Codec<wallet::BigInt>::write(const wallet::BigInt& x, const WriteContext&) {
  Value out = Value::array();
  if (x.is_negative()) return out;
  out.reserve(x.digits().size());
  for (const std::uint32_t digit : x.digits()) out.push(Value::uint(digit));
  return out;
}

}  // namespace kvq::serial

// The records read and write from their descriptions (in their headers).
KVQ_SERIAL_RECORD_READ_WRITE(kvq::wallet::TokenMetadata)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::wallet::LPTokenUniv3)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::wallet::Wallet)

namespace kvq::wallet {

namespace {
// Writing fails only for integers beyond 64 bits, which these records never hold.
std::string unwrap_written(std::expected<std::string, serial::Error> written) { return std::move(*written); }
}  // namespace

std::string to_msgpack(const Wallet& wallet, serial::RecordForm form) {
  return unwrap_written(serial::to_msgpack(wallet, form));
}
std::expected<Wallet, serial::Error> wallet_from_msgpack(std::string_view bytes) {
  return serial::from_msgpack<Wallet>(bytes);
}
std::string to_msgpack(const LPTokenUniv3& token, serial::RecordForm form) {
  return unwrap_written(serial::to_msgpack(token, form));
}
std::expected<LPTokenUniv3, serial::Error> lp_token_from_msgpack(std::string_view bytes) {
  return serial::from_msgpack<LPTokenUniv3>(bytes);
}
std::string to_json(const Wallet& wallet) { return unwrap_written(serial::to_json(wallet)); }
std::expected<Wallet, serial::Error> wallet_from_json(std::string_view text) { return serial::from_json<Wallet>(text); }

}  // namespace kvq::wallet
