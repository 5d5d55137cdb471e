#pragma once
// Reading and writing a record field by field through a list of codecs, for records
// whose members have no default value (validated names), so that the generic record
// codec, which reads into a default-constructed record, cannot build them.
//
//   using Fields = FieldList<Codec<core::Identifier>, Codec<std::uint8_t>>;
//   auto values = Fields::read(v, cx, "Agent", {"name", "level"});   // std::tuple
//   Value out = Fields::write(w, {"name", "level"}, agent.name, agent.level);
#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "kvq/serial/record.hpp"

namespace kvq::serial {

template <class T>
using CodecValue = typename decltype(std::declval<T>().read(std::declval<const Value&>(),
                                                            std::declval<ReadContext&>()))::value_type;

// A record read field by field through the given codecs, in declaration order; every
// field is required.
template <class... Codecs>
struct FieldList {
  static constexpr std::size_t N = sizeof...(Codecs);
  using Values = std::tuple<CodecValue<Codecs>...>;

  static std::expected<Values, Error> read(const Value& v, ReadContext& cx, std::string_view name,
                                           const std::array<std::string_view, N>& names) {
    static constexpr std::array<Presence, N> presence{};  // all Required
    static constexpr std::array<bool, N> flattened{};
    std::tuple<std::optional<CodecValue<Codecs>>...> slots;
    const RecordShape shape{name, names.data(), presence.data(), flattened.data(), N, 0};
    auto r = read_record(v, cx, shape, &slots, [](void* self, std::size_t index, const Value& fv, ReadContext& c) {
      return read_slot(*static_cast<decltype(slots)*>(self), index, fv, c, std::index_sequence_for<Codecs...>{});
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return std::apply([](auto&... slot) { return Values(std::move(*slot)...); }, slots);
  }

  static Value write(const WriteContext& w, const std::array<std::string_view, N>& names,
                     const CodecValue<Codecs>&... values) {
    const bool positional = w.form == RecordForm::FieldArray;
    Value out = positional ? Value::array() : Value::map();
    out.reserve(N);
    std::size_t i = 0;
    (
        [&] {
          Value field = Codecs::write(values, w);
          if (positional) out.push(std::move(field));
          else out.insert(Value::text(std::string(names[i])), std::move(field));
          ++i;
        }(),
        ...);
    return out;
  }

 private:
  template <class Slots, std::size_t... I>
  static std::expected<void, Error> read_slot(Slots& slots, std::size_t index, const Value& v, ReadContext& cx,
                                              std::index_sequence<I...>) {
    std::expected<void, Error> result;
    ((index == I ? (void)(result = assign<Codecs>(std::get<I>(slots), v, cx)) : void()), ...);
    return result;
  }

  template <class C, class Slot>
  static std::expected<void, Error> assign(Slot& slot, const Value& v, ReadContext& cx) {
    auto value = C::read(v, cx);
    if (!value) return std::unexpected(std::move(value.error()));
    slot = std::move(*value);
    return {};
  }
};

}  // namespace kvq::serial
