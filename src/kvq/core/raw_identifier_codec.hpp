#pragma once
// Document forms of raw identifiers and their options:
// {"name": text, "options": [[OptionName, OptionValue], ...], "position": n},
// OptionName "Positional" or {"Named": name}, OptionValue {"String": text}.
#include "kvq/core/raw_identifier.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<core::OptionName> {
  static std::expected<core::OptionName, Error> read(Reader& r);
  static Value write(const core::OptionName& x, const WriteContext&);
};

template <>
struct Codec<core::OptionValue> {
  static std::expected<core::OptionValue, Error> read(Reader& r);
  static Value write(const core::OptionValue& x, const WriteContext&);
};

template <>
struct Codec<core::RawIdentifier> : DeclaredRecord<core::RawIdentifier> {};

}  // namespace kvq::serial
