#include "kvq/config/config_file.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvq/base/try.hpp"
#include "kvq/config/detail/map_key.hpp"
#include "kvq/config/field_place.hpp"
#include "kvq/config/nearest_name.hpp"
#include "kvq/config/protocol_factory.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::config {
namespace {

namespace ks = kvq::serial;
using ks::Error;
using ks::Reader;
using ks::Value;

constexpr std::string_view kVersion = "1.0.0";
constexpr std::array<std::string_view, 2> kEnvironments = {"simulation_environment", "backtest_environment"};

// The version tag's value, the next value of `r`; a refusal names the field, since a
// YAML `version: 1.0` reads as a number and its text says only what it is not.
std::expected<void, Error> read_version(Reader& r) {
  const auto refused = [](Error e) {
    return std::unexpected(
        placed(std::move(e).within_field("version", ks::Expectation{"the document's version, 1.0.0"})));
  };
  const Value* v = KVQ_TRY(r.scalar());
  if (!v->is_text()) return refused(r.invalid_type(*v, "variant identifier"));
  if (v->as_text() != kVersion) return refused(r.at(ks::errors::unknown_variant(v->as_text(), {kVersion}), *v));
  return {};
}

// The root map: the version checked, every other member held back in order.
std::expected<Value, Error> read_root_map(Reader& r) {
  Value rest = Value::map();
  rest.origin = r.format();
  bool versioned = false;
  KVQ_TRY(r.open());
  while (KVQ_TRY(r.next())) {
    auto key = detail::read_map_key(r);
    if (!key) return std::unexpected(std::move(key.error()));
    if (key->is_text() && key->as_text() == "version") {
      if (versioned) return std::unexpected(r.fail(ks::errors::duplicate_field("version")));
      versioned = true;
      KVQ_TRY(r.map_value());
      KVQ_TRY(read_version(r));
      continue;
    }
    KVQ_TRY(r.map_value());
    auto value = r.value();
    if (!value) return std::unexpected(std::move(value.error()));
    rest.insert(std::move(*key), std::move(*value));
  }
  if (!versioned) return std::unexpected(r.fail(ks::errors::missing_field("version")));
  KVQ_TRY(r.close());
  return rest;
}

// A root array: its first element is the version, and no body fits an array,
// so reading it always fails.
std::expected<void, Error> read_root_array(Reader& r) {
  KVQ_TRY(r.open());
  if (!KVQ_TRY(r.next())) return std::unexpected(r.fail(ks::errors::missing_field("version")));
  KVQ_TRY(read_version(r));
  while (KVQ_TRY(r.next())) KVQ_TRY(r.skip());
  return std::unexpected(r.fail(ks::errors::invalid_type("sequence", "struct ConfigVersion")));
}

// A held-back section read into `slot`; an error names the field under the section,
// and a name it refused the nearest of `names` (names that exist) where one is near.
template <class T>
std::expected<void, Error> read_section(const Value& key, const Value& value, std::optional<T>& slot,
                                        std::span<const std::string_view> names = {}) {
  if (slot) return std::unexpected(ks::errors::duplicate_field(key.as_text()));
  auto x = ks::from_value<T>(value);
  if (!x) return std::unexpected(placed(std::move(x.error()), key.as_text(), names));
  slot.emplace(std::move(*x));
  return {};
}

// The ids a factory key may have meant: the package's own pool factory's and the
// other keys of the environment's factory map that are names.
std::vector<std::string_view> factory_ids(const Value& body) {
  std::vector<std::string_view> ids{kNativePoolFactoryId};
  for (const std::string_view map : {"protocols_to_simulate", "protocols_to_backtest"}) {
    const Value* entries = body.is_map() ? body.find(map) : nullptr;
    if (entries == nullptr || !entries->is_map()) continue;
    for (std::size_t i = 0; i < entries->member_count(); ++i)
      if (entries->key(i).is_text() && ks::from_value<core::Identifier>(entries->key(i)))
        ids.push_back(entries->key(i).as_text());
  }
  return ids;
}

template <class Env>
std::expected<SimulationOrBacktestEnvironment, Error> read_environment(const Value& body) {
  constexpr bool backtest = std::is_same_v<Env, BackTestEnv>;
  auto env = ks::from_value<Env>(body);
  if (!env) return std::unexpected(placed(std::move(env.error()), kEnvironments[backtest ? 1 : 0], factory_ids(body)));
  return SimulationOrBacktestEnvironment(std::in_place_type<Env>, std::move(*env));
}

// A document without an environment section: the sections it may have meant, at the
// first key near one of them, before the reader's text.
Error without_environment(const Value& others, Error error) {
  std::string place;
  std::string meant;
  for (std::size_t i = 0; i < others.member_count() && meant.empty(); ++i) {
    if (!others.key(i).is_text()) continue;
    meant = did_you_mean(others.key(i).as_text(), kEnvironments);
    if (!meant.empty()) place = fmt::format("{}: ", shown_name(others.key(i).as_text()));
  }
  return Error(fmt::format("{}expected the environment's section, {}{}: {}", place, choices_text(kEnvironments), meant,
                           error.message()));
}

// The held-back members of the root, in the order that decides which error wins.
std::expected<ConfigVersion, Error> read_body(const Value& rest) {
  std::optional<CommonConfig> common;
  std::optional<std::vector<Agent>> agents;
  std::optional<std::optional<spot::SpotList>> spot;  // null: no spot section
  Value others = Value::map();
  for (std::size_t i = 0; i < rest.member_count(); ++i) {
    const Value& key = rest.key(i);
    const std::string_view name = key.is_text() ? key.as_text() : std::string_view();
    if (key.is_text() && name == "common")
      KVQ_TRY(read_section(key, rest.member(i), common));
    else if (key.is_text() && name == "agents")
      KVQ_TRY(read_section(key, rest.member(i), agents, names_written_under(rest, "pool_name")));
    else if (key.is_text() && name == "spot")
      KVQ_TRY(read_section(key, rest.member(i), spot));
    else
      others.insert(key, rest.member(i));
  }
  if (!common) return std::unexpected(ks::errors::missing_field("common"));
  auto found = ks::read_flattened(others, "SimulationOrBacktestEnvironment", kEnvironments);
  if (!found) return std::unexpected(without_environment(others, std::move(found.error())));
  const ks::FlattenedChoice choice = *found;
  auto environment =
      choice.index == 0 ? read_environment<SimulationEnv>(*choice.body) : read_environment<BackTestEnv>(*choice.body);
  if (!environment) return std::unexpected(std::move(environment.error()));
  for (std::size_t i = 0; i < others.member_count(); ++i) {
    if (i == choice.member) continue;
    const Value& key = others.key(i);
    if (!key.is_text()) return std::unexpected(Error("unexpected map key"));
    return std::unexpected(ks::errors::unknown_field_bare(key.as_text()));
  }
  return ConfigVersion{*std::move(common), std::move(agents).value_or(std::vector<Agent>{}), std::move(*environment),
                       std::move(spot).value_or(std::nullopt)};
}

std::expected<ConfigFile, Error> read_document(Reader& r) {
  const ks::Next kind = KVQ_TRY(r.peek());
  if (kind == ks::Next::Seq) {
    auto array = read_root_array(r);
    return std::unexpected(std::move(array.error()));
  }
  if (kind != ks::Next::Map) return std::unexpected(r.wrong_type("internally tagged enum ConfigFile"));
  auto rest = read_root_map(r);
  if (!rest) return std::unexpected(std::move(rest.error()));
  return ConfigFile{KVQ_TRY(read_body(*rest)), repeated_keys(*rest)};
}

}  // namespace

std::expected<ConfigFile, serial::Error> ConfigFile::from_json(std::string_view text) {
  ks::JsonReader r(text);
  auto file = read_document(r);
  // A byte-order mark is no JSON (YAML skips one): the reader sees an unknown first
  // character, and the mark itself does not show.
  if (!file && text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(Error(fmt::format("expected a JSON text without a byte-order mark; this one starts with "
                                             "U+FEFF (the bytes EF BB BF), which JSON does not allow: {}",
                                             file.error().message()),
                                 file.error().position().value_or(ks::Position{})));
  if (!file) return file;
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return file;
}

std::expected<ConfigFile, serial::Error> ConfigFile::from_yaml(std::string_view text) {
  auto events = ks::read_yaml_events(text);
  if (!events) return std::unexpected(std::move(events.error()));
  ks::YamlReader r(*events);
  return read_document(r);
}

}  // namespace kvq::config
