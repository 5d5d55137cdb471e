/*
 * Reads and writes whitelists, positions and position pairs as document values. A whitelist is
 * gathered symbol by symbol through read_symbol, from either of two shapes told apart by peeking
 * at the first element, and then built with Whitelist::restored. The pair is described as a record
 * of two positions.
 */
#include "kvq/fields/whitelist_codec.hpp"

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/field_options.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::serial {

using fields::TokenIdPair;
using fields::Whitelist;
using fields::WhitelistIndex;

namespace {

Step read_symbol(Reader& r, std::vector<core::TokenSymbol>& out) {
  out.push_back(KVQ_TRY(Codec<core::TokenSymbol>::read(r)));
  // The same test as in Whitelist::add_texts, applied to the symbol just pushed; on failure the
  // caller gives up the whole list.
  if (auto why = fields::unrenderable_value(out.back().as_str())) return std::unexpected(r.fail(errors::custom(*why)));
  return {};
}

}  // namespace

// The list is restored as written, repetitions included.
std::expected<Whitelist, Error> Codec<Whitelist>::read(Reader& r) {
  auto kind = KVQ_TRY(r.peek());
  if (kind != Next::Seq) return std::unexpected(r.wrong_type("a sequence"));
  KVQ_TRY(r.open());
  std::vector<core::TokenSymbol> symbols;
  // An empty sequence has no first element to peek at, so it is settled before the shape is
  // decided.
  if (!KVQ_TRY(r.next())) {
    KVQ_TRY(r.close());
    return Whitelist::restored(std::move(symbols));
  }
  // A plain list starts with a symbol, so a sequence in first place means the wrapped form: [["A",
  // "B"]] and ["A", "B"] both give A, B.
  if (KVQ_TRY(r.peek()) == Next::Seq) {
    // The wrapper's positional form: [[symbols...]].
    KVQ_TRY(read_seq(r, "a sequence", [&](Reader& er) { return read_symbol(er, symbols); }));
    KVQ_TRY(r.close_fixed(1));
    return Whitelist::restored(std::move(symbols));
  }
  // The call to next above has already announced the first element, so the loop reads before it
  // asks again.
  do {
    KVQ_TRY(read_symbol(r, symbols));
  } while (KVQ_TRY(r.next()));
  KVQ_TRY(r.close());
  return Whitelist::restored(std::move(symbols));
}

Value Codec<Whitelist>::write(const Whitelist& x, const WriteContext& w) {
  std::vector<Value> items;
  items.reserve(x.size());
  for (const core::TokenSymbol& symbol : x.symbols()) items.push_back(Codec<core::TokenSymbol>::write(symbol, w));
  return Value::array(std::move(items));
}

std::expected<WhitelistIndex, Error> Codec<WhitelistIndex>::read(Reader& r) {
  WhitelistIndex out;
  KVQ_TRY(read_fixed(r, "tuple struct WhitelistIndex", "tuple struct WhitelistIndex with 2 elements", 2,
                     [&](Reader& er, std::size_t i) -> Step {
                       // Element 0 is the number and element 1 must be null, so position 3 is read
                       // from [3, null].
                       if (i == 1) return read_unit(er);
                       out.value = KVQ_TRY(Codec<std::uint64_t>::read(er));
                       return {};
                     }));
  return out;
}

Value Codec<WhitelistIndex>::write(const WhitelistIndex& x, const WriteContext&) {
  return Value::array({Value::uint(x.value), Value::null()});
}

template <>
struct Description<TokenIdPair> {
  static constexpr auto value =
      record<TokenIdPair>("TokenIdPair", field("base", &TokenIdPair::base), field("quote", &TokenIdPair::quote));
};
KVQ_SERIAL_RECORD_READ_WRITE(TokenIdPair)

}  // namespace kvq::serial
