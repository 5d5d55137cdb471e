// Reading the spot section: described records for the bodies, the untagged
// entry tried kind by kind over the entry held back whole.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/float_text.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/spot/spot_entry.hpp"

template <>
struct kvq::serial::Description<kvq::spot::SpotMeanProps> {
  using T = kvq::spot::SpotMeanProps;
  static constexpr auto value =
      record<T>("SpotMeanProps", field("s0", &T::s0, Presence::Default), field("mean", &T::mean, Presence::Default),
                field("vol", &T::vol, Presence::Default))
          .deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::spot::SpotMuProps> {
  using T = kvq::spot::SpotMuProps;
  static constexpr auto value =
      record<T>("SpotMuProps", field("s0", &T::s0, Presence::Default), field("mu", &T::mu, Presence::Default),
                field("vol", &T::vol, Presence::Default))
          .deny_unknown_fields();
};
// Named so that a value of the wrong kind is "expected struct variant WhiteGaussianNoise::Calibrated".
template <>
struct kvq::serial::Description<kvq::spot::CalibratedWgn> {
  using T = kvq::spot::CalibratedWgn;
  static constexpr auto value = record<T>("variant WhiteGaussianNoise::Calibrated", field("calibrate", &T::calibrate))
                                    .with_flags(DenyUnknown | MapOnly);
};
template <>
struct kvq::serial::Description<kvq::spot::HistoricalSpot> {
  using T = kvq::spot::HistoricalSpot;
  static constexpr auto value =
      record<T>("HistoricalSpot", field("process_start_timestamp", &T::process_start_timestamp, Presence::Default))
          .deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::spot::CustomSpot> {
  using T = kvq::spot::CustomSpot;
  static constexpr auto value =
      record<T>("CustomSpot", field("timestamps", &T::timestamps), field("path", &T::path)).deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::spot::SpotList> {
  using T = kvq::spot::SpotList;
  static constexpr auto value = record<T>("SpotList", field("spot_list", &T::spot_list),
                                          field("correlation", &T::correlation, Presence::Default));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::SpotMeanProps)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::SpotMuProps)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::CalibratedWgn)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::HistoricalSpot)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::CustomSpot)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::SpotList)

namespace kvq::serial {
namespace {

using spot::Spot;

// The keys of one kind of entry: the kind key, its other accepted spelling, and
// the expectation a value that is not a map fails with.
struct KindKeys {
  std::string_view key;
  std::string_view alias;
  std::string_view expected;
};
constexpr std::array<KindKeys, 5> kKinds = {{
    {"wgn", "WGN", "struct variant Spot::Wgn"},
    {"gbm", "GBM", "struct variant Spot::Gbm"},
    {"ou", "OU", "struct variant Spot::Ou"},
    {"custom", {}, "struct variant Spot::Custom"},
    {"historical", {}, "struct variant Spot::Historical"},
}};

// What an entry's name must look like.
constexpr Expectation kNameForm{"a token pair BASE/QUOTE (the price of one BASE in QUOTE), such as WETH/USDC"};
// What a kind's settings must be, where they are no map.
constexpr Expectation kSettingsForm{"the settings of the entry's kind, a map (`historical: {}` for none)"};
// What an entry is, where it is no map.
constexpr Expectation kEntryForm{"an entry, a map of `name` and the key of its kind"};

enum class EntryKey : std::uint8_t { Name, Kind, Other };

// Why `settings` do not read as those of kind I, if they do not.
template <std::size_t I>
std::optional<Error> settings_error_of(const Value& settings) {
  auto read = from_value<std::variant_alternative_t<I, Spot::Source>>(settings);
  if (read) return std::nullopt;
  return std::move(read.error());
}

template <std::size_t... I>
std::optional<Error> settings_error(std::size_t kind, const Value& settings, std::index_sequence<I...>) {
  std::optional<Error> error;
  ((kind == I ? (error = settings_error_of<I>(settings), 0) : 0), ...);
  return error;
}

// Why another kind's settings do not read; the historical kind's own are read in place.
std::optional<Error> settings_error(std::size_t kind, const Value& settings) {
  return settings_error(kind, settings, std::make_index_sequence<static_cast<std::size_t>(Spot::Kind::Historical)>());
}

bool is_kind_key(std::string_view text, const KindKeys& keys) {
  return text == keys.key || (!keys.alias.empty() && text == keys.alias);
}

// The kind whose key `text` is, if any.
std::optional<std::size_t> kind_of_key(std::string_view text) {
  const auto kind = std::ranges::find_if(kKinds, [&](const KindKeys& keys) { return is_kind_key(text, keys); });
  return kind == kKinds.end() ? std::nullopt : std::optional<std::size_t>(kind - kKinds.begin());
}

// A key names a field by its text or by its position (0 "name", 1 the kind key); the
// text of another key goes to `other`.
std::expected<EntryKey, Error> entry_key(Reader& r, const KindKeys& keys, std::string& other) {
  const Value* key = KVQ_TRY(r.text_scalar());
  switch (key->kind()) {
    case Kind::Text:
    case Kind::Bytes: {
      const std::string_view text = key->as_text();
      if (text == "name") return EntryKey::Name;
      if (is_kind_key(text, keys)) return EntryKey::Kind;
      other = text;
      return EntryKey::Other;
    }
    case Kind::UInt:
      if (key->as_uint() == 0) return EntryKey::Name;
      return key->as_uint() == 1 ? EntryKey::Kind : EntryKey::Other;
    default: return std::unexpected(r.invalid_type(*key, "field identifier"));
  }
}

// A Gbm's settings, read over their value held back, so that an s0 written above 0 that
// reads as 0 (1e-30, below the smallest value the decimal keeps) is kept as written for
// the check that a Gbm starts above 0.
Step read_gbm_settings(Reader& r, std::optional<spot::SpotMuProps>& body, std::string& unkept_s0) {
  auto settings = r.value();
  if (!settings) return std::unexpected(std::move(settings.error()));
  ValueReader held(*settings, r.leftovers(), r.cx().secrets());
  KVQ_TRY(read_into(held, body));
  const Value* s0 = nullptr;
  if (settings->is_map())
    s0 = settings->find("s0");
  else if (settings->is_array() && settings->size() > 0)
    s0 = &settings->items()[0];
  if (s0 != nullptr && s0->is_number() && s0->to_double() > 0 && body->s0.is_zero())
    unkept_s0 = float_json(s0->to_double());
  return {};
}

// One kind of entry: a map with "name" and the kind key once each, other keys skipped.
// An error leaves with the field's step on its path; how many of the two fields were
// found is how far the kind got.
template <std::size_t K>
std::expected<Spot, Error> read_kind(Reader& r) {
  using Body = std::variant_alternative_t<K, Spot::Source>;
  constexpr const KindKeys& keys = kKinds[K];
  std::optional<core::TokenSymbolPair> name;
  std::optional<Body> body;
  std::string unknown;  // the first key that is no kind's
  std::optional<spot::UnreadSettings> unread;
  std::string unkept_s0;
  std::size_t found = 0;
  auto about = [&](Error e, std::string_view field) {
    const Expectation expected = field == "name" ? kNameForm : e.path().empty() ? kSettingsForm : Expectation{};
    return std::move(e).within_field(field, expected).advanced(found);
  };
  KVQ_TRY(read_members(r, keys.expected, [&](Reader& mr) -> Step {
    std::string key;
    const EntryKey which = KVQ_TRY(entry_key(mr, keys, key));
    KVQ_TRY(mr.map_value());
    const bool is_name = which == EntryKey::Name;
    switch (which) {
      case EntryKey::Name:
      case EntryKey::Kind: {
        const std::string_view field = is_name ? "name" : keys.key;
        if (is_name ? name.has_value() : body.has_value())
          return std::unexpected(about(mr.fail(errors::duplicate_field(field)), field));
        ++found;
        Step read;
        if constexpr (K == static_cast<std::size_t>(Spot::Kind::Gbm))
          read = is_name ? read_into(mr, name) : read_gbm_settings(mr, body, unkept_s0);
        else
          read = is_name ? read_into(mr, name) : read_into(mr, body);
        if (!read) return std::unexpected(about(std::move(read.error()), field));
        return {};
      }
      case EntryKey::Other:
        if (!kind_of_key(key)) {
          if (unknown.empty()) unknown = std::move(key);
        } else if constexpr (K == static_cast<std::size_t>(Spot::Kind::Historical)) {
          // Another kind's settings that did not read: kept with their error, for the
          // build to warn of, since the entry then prices its pair from history.
          if (!unread) {
            auto settings = mr.value();
            if (!settings) return std::unexpected(std::move(settings.error()));
            if (auto error = settings_error(*kind_of_key(key), *settings))
              unread = spot::UnreadSettings{std::move(key), *std::move(error)};
            return {};
          }
        }
        break;
    }
    return mr.skip();
  }));
  if (!name) return std::unexpected(about(r.fail(errors::missing_field("name")), "name"));
  if (!body) {
    // Only the historical settings may be left out.
    if constexpr (K != static_cast<std::size_t>(Spot::Kind::Historical))
      return std::unexpected(about(r.fail(errors::missing_field(keys.key)), keys.key));
    else
      body.emplace();
  }
  // A key that is no kind's stays skipped; a historical entry keeps it for the build
  // to warn of (what it holds may be a kind written wrong).
  if constexpr (K != static_cast<std::size_t>(Spot::Kind::Historical)) unknown.clear();
  return Spot{*std::move(name), Spot::Source(std::in_place_index<K>, *std::move(body)), std::move(unknown),
              std::move(unread), std::move(unkept_s0)};
}

template <std::size_t... K>
std::expected<Spot, Error> read_entry(Reader& r, std::index_sequence<K...>) {
  auto read = read_untagged<Spot>(r, "Spot", &read_kind<K>...);
  if (!read && read.error().path().empty())
    return std::unexpected(std::move(read.error())
                               .expecting(kEntryForm)
                               .could_be({spot::kSpotKindKeys.begin(), spot::kSpotKindKeys.end()}));
  return read;
}

}  // namespace

namespace {

// The keys either form of the noise's settings takes, the calibration flag first.
const std::vector<std::string_view>& noise_keys() {
  static const std::vector<std::string_view> keys = own_field_names<spot::CalibratedWgn, spot::SpotMeanProps>();
  return keys;
}

// The untagged mismatch keeps only the place of the form that got furthest: what the
// settings expected there: the settings themselves (no map), the calibration flag, a
// number, or a key either form takes.
Error about_noise(Error e) {
  const auto& path = e.path();
  if (path.empty())
    return std::move(e).expecting(
        Expectation{"the noise's settings, a map: `calibrate: true`, or `s0`, `mean`, `vol`"});
  if (path.size() != 1 || path.front().kind != PathStep::Kind::Field || e.expected()) return e;
  const std::vector<std::string_view>& keys = noise_keys();
  if (path.front().name == keys.front())
    return std::move(e).expecting(Expectation{"whether the noise takes the fixed calibration, true or false"});
  if (std::ranges::find(keys, path.front().name) != keys.end()) return std::move(e).expecting(Expectation{"a number"});
  const std::string written = path.front().name;
  return std::move(e).expecting(Expectation{"a key of the noise's settings"}).wrote(written).could_be(keys);
}

}  // namespace

std::expected<spot::WhiteGaussianNoise, Error> Codec<spot::WhiteGaussianNoise>::read(Reader& r) {
  auto wrap = [](auto form) { return spot::WhiteGaussianNoise{std::move(form)}; };
  auto read = read_untagged<spot::WhiteGaussianNoise>(
      r, "WhiteGaussianNoise", [&](Reader& vr) { return read_mapped<spot::CalibratedWgn>(vr, wrap); },
      [&](Reader& vr) { return read_mapped<spot::SpotMeanProps>(vr, wrap); });
  if (!read) return std::unexpected(about_noise(std::move(read.error())));
  return read;
}

Value Codec<spot::WhiteGaussianNoise>::write(const spot::WhiteGaussianNoise& x, const WriteContext& w) {
  return std::visit([&](const auto& form) { return Codec<std::decay_t<decltype(form)>>::write(form, w); }, x.form);
}

std::expected<Spot, Error> Codec<Spot>::read(Reader& r) {
  return read_entry(r, std::make_index_sequence<std::variant_size_v<Spot::Source>>());
}

Value Codec<Spot>::write(const Spot& x, const WriteContext& w) {
  Value out = Value::map();
  out.insert("name", Codec<core::TokenSymbolPair>::write(x.name, w));
  std::visit(
      [&](const auto& body) {
        out.insert(kKinds[x.source.index()].key, Codec<std::decay_t<decltype(body)>>::write(body, w));
      },
      x.source);
  return out;
}

}  // namespace kvq::serial
