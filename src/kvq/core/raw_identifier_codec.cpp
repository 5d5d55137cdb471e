#include "kvq/core/raw_identifier_codec.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::serial {

using core::OptionName;
using core::OptionValue;
using core::RawIdentifier;

std::expected<OptionName, Error> Codec<OptionName>::read(const Value& v, ReadContext& cx) {
  static constexpr std::array<std::string_view, 2> variants{"Positional", "Named"};
  auto choice = read_external(v, cx, "OptionName", variants);
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (choice->index == 0) {
    // "Positional" or {"Positional":null}; any other body is not the unit.
    if (choice->body)
      if (auto unit = read_unit(*choice->body, cx); !unit) return std::unexpected(std::move(unit.error()));
    return OptionName::positional();
  }
  auto body = expect_body(*choice, cx, "newtype variant");
  if (!body) return std::unexpected(std::move(body.error()));
  auto name = read_string(**body, cx);
  if (!name) return std::unexpected(std::move(name.error()));
  return OptionName::named(std::move(*name));
}

Value Codec<OptionName>::write(const OptionName& x, const WriteContext&) {
  if (x.kind == OptionName::Kind::Positional) return unit_variant("Positional");
  return external("Named", Value::text(x.name));
}

std::expected<OptionValue, Error> Codec<OptionValue>::read(const Value& v, ReadContext& cx) {
  static constexpr std::array<std::string_view, 1> variants{"String"};
  auto choice = read_external(v, cx, "OptionValue", variants);
  if (!choice) return std::unexpected(std::move(choice.error()));
  auto body = expect_body(*choice, cx, "newtype variant");
  if (!body) return std::unexpected(std::move(body.error()));
  auto text = read_string(**body, cx);
  if (!text) return std::unexpected(std::move(text.error()));
  return OptionValue{std::move(*text)};
}

Value Codec<OptionValue>::write(const OptionValue& x, const WriteContext&) {
  return external("String", Value::text(x.text));
}

namespace {
using Options = std::vector<std::pair<OptionName, OptionValue>>;

constexpr std::array<std::string_view, 3> kFields{"name", "options", "position"};
constexpr std::array<Presence, 3> kPresence{Presence::Required, Presence::Required, Presence::Required};
constexpr std::array<bool, 3> kFlattened{false, false, false};

template <class T>
std::expected<void, Error> assign(T& target, std::expected<T, Error> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  target = std::move(*read);
  return {};
}

// The position is a machine-size unsigned integer ("usize" in errors).
std::expected<void, Error> read_field(void* self, std::size_t index, const Value& v, ReadContext& cx) {
  auto& id = *static_cast<RawIdentifier*>(self);
  switch (index) {
    case 0: return assign(id.name, read_string(v, cx));
    case 1: return assign(id.options, Codec<Options>::read(v, cx));
    default: {
      auto position = read_unsigned(v, cx, std::numeric_limits<std::uint64_t>::max(), "usize");
      if (!position) return std::unexpected(std::move(position.error()));
      id.position = static_cast<std::uint64_t>(*position);
      return {};
    }
  }
}
}  // namespace

std::expected<RawIdentifier, Error> Codec<RawIdentifier>::read(const Value& v, ReadContext& cx) {
  const RecordShape shape{"RawIdentifier", kFields.data(), kPresence.data(), kFlattened.data(), kFields.size(), 0};
  RawIdentifier out;
  auto r = read_record(v, cx, shape, &out, &read_field);
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

Value Codec<RawIdentifier>::write(const RawIdentifier& x, const WriteContext& w) {
  Value name = Value::text(x.name), options = Codec<Options>::write(x.options, w), position = Value::uint(x.position);
  if (w.form == RecordForm::FieldArray) return Value::array({std::move(name), std::move(options), std::move(position)});
  Value out = Value::map();
  out.insert("name", std::move(name));
  out.insert("options", std::move(options));
  out.insert("position", std::move(position));
  return out;
}

}  // namespace kvq::serial
