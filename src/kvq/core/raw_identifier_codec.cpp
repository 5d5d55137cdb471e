/*
 * Converts raw identifiers and their options between document values and C++ objects. The
 * identifier is described as a record of three fields, while its two option types are externally
 * tagged variants: the variant's name selects how the lambda consumes the body. A failure at any
 * step returns early through KVQ_TRY.
 */
#include "kvq/core/raw_identifier_codec.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include "kvq/base/try.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::serial {

using core::OptionName;
using core::OptionValue;
using core::RawIdentifier;

namespace {
// The position is a machine-size unsigned integer ("usize" in errors).
struct UsizeCodec {
  static std::expected<std::uint64_t, Error> read(Reader& r) {
    // The limit passed is the largest 64-bit value, so a number within it survives the cast
    // unchanged.
    return static_cast<std::uint64_t>(KVQ_TRY(read_unsigned(r, std::numeric_limits<std::uint64_t>::max(), "usize")));
  }
  static Value write(std::uint64_t x, const WriteContext&) { return Value::uint(x); }
};
}  // namespace

template <>
struct Description<RawIdentifier> {
  static constexpr auto value = record<RawIdentifier>("RawIdentifier", field("name", &RawIdentifier::name),
                                                      field("options", &RawIdentifier::options),
                                                      field("position", &RawIdentifier::position).with<UsizeCodec>());
};

std::expected<OptionName, Error> Codec<OptionName>::read(Reader& r) {
  // The lambda below tests index 0 for Positional, so this order and that test must change
  // together.
  static constexpr std::array<std::string_view, 2> variants{"Positional", "Named"};
  return read_external<OptionName>(r, "OptionName", variants, [](VariantBody& b) -> std::expected<OptionName, Error> {
    if (b.index() == 0) {
      // "Positional" or {"Positional":null}; any other body is not the unit.
      KVQ_TRY(b.unit());
      return OptionName::positional();
    }
    // Whatever is not index 0 is taken as Named; a third variant would need its own test before
    // this line.
    return OptionName::named(KVQ_TRY(b.newtype<std::string>()));
  });
}

Value Codec<OptionName>::write(const OptionName& x, const WriteContext&) {
  // The name is not written for a positional option, so text left in that member is lost in a
  // round trip.
  if (x.kind == OptionName::Kind::Positional) return unit_variant("Positional");
  return external("Named", Value::text(x.name));
}

std::expected<OptionValue, Error> Codec<OptionValue>::read(Reader& r) {
  static constexpr std::array<std::string_view, 1> variants{"String"};
  // With a single variant listed, the body is read without looking at its index.
  return read_external<OptionValue>(r, "OptionValue", variants,
                                    [](VariantBody& b) -> std::expected<OptionValue, Error> {
                                      return OptionValue{KVQ_TRY(b.newtype<std::string>())};
                                    });
}

Value Codec<OptionValue>::write(const OptionValue& x, const WriteContext&) {
  return external("String", Value::text(x.text));
}

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::core::RawIdentifier)
