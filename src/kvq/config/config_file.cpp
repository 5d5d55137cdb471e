#include "kvq/config/config_file.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvq/base/try.hpp"
#include "kvq/config/detail/map_key.hpp"
#include "kvq/config/nearest_name.hpp"
#include "kvq/config/protocol_factory.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::config {
namespace {

namespace ks = kvq::serial;
using ks::Error;
using ks::Reader;
using ks::Value;

constexpr std::string_view kVersion = "1.0.0";
constexpr std::array<std::string_view, 2> kEnvironments = {"simulation_environment", "backtest_environment"};

// The version tag's value, the next value of `r`.
std::expected<void, Error> read_version(Reader& r) {
  const Value* v = KVQ_TRY(r.scalar());
  if (!v->is_text()) return std::unexpected(r.invalid_type(*v, "variant identifier"));
  if (v->as_text() != kVersion) return std::unexpected(r.at(ks::errors::unknown_variant(v->as_text(), {kVersion}), *v));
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

template <class T>
std::expected<void, Error> read_section(const Value& key, const Value& value, std::optional<T>& slot) {
  if (slot) return std::unexpected(ks::errors::duplicate_field(key.as_text()));
  auto x = ks::from_value<T>(value);
  if (!x) return std::unexpected(std::move(x.error()));
  slot.emplace(std::move(*x));
  return {};
}

// The reader's error with the place and form of the back-test token whose address
// failed it put in front: the environment is read after the document, so its errors
// carry no line, and "odd number of digits" alone names no token. None when the
// error is another one.
std::optional<Error> placed_token_address_error(const Value& body, const Error& error) {
  const Value* addresses = body.is_map() ? body.find("token_addresses") : nullptr;
  if (addresses == nullptr || !addresses->is_map()) return std::nullopt;
  for (std::size_t i = 0; i < addresses->member_count(); ++i) {
    auto address = ks::from_value<core::EthAddr>(addresses->member(i));
    if (address) continue;
    if (address.error().message() != error.message()) return std::nullopt;
    return Error(
        fmt::format("backtest_environment.token_addresses.{}: expected the token's address, 0x and 40 "
                    "hexadecimal digits: {}",
                    addresses->key(i).as_text(), error.message()));
  }
  return std::nullopt;
}

// The first action of `event` whose protocol id is neither a name nor an address, as
// "actions[i].protocol_id" under `place`, with the nearest of the document's pool
// names; none when every id reads.
std::optional<std::string> unreadable_protocol_id(const Value& event, const std::string& place,
                                                  std::span<const std::string_view> pools) {
  const Value* actions = event.is_map() ? event.find("actions") : nullptr;
  if (actions == nullptr || !actions->is_array()) return std::nullopt;
  for (std::size_t i = 0; i < actions->items().size(); ++i) {
    const Value& action = actions->items()[i];
    const Value* id = action.is_map() ? action.find("protocol_id") : nullptr;
    if (id == nullptr || ks::from_value<core::IdentifierOrAddr>(*id)) continue;
    return fmt::format("{}.actions[{}].protocol_id: expected the id of a protocol, {}, or an address, {}{}", place, i,
                       kNameForm, kAddressForm, did_you_mean_name(id->as_text(), pools));
  }
  return std::nullopt;
}

template <class EventType>
std::optional<std::string> first_unreadable_event(const Value& events, const std::string& place,
                                                  std::span<const std::string_view> pools, bool& failed) {
  for (std::size_t e = 0; e < events.items().size() && !failed; ++e) {
    if (ks::from_value<EventType>(events.items()[e])) continue;
    failed = true;
    return unreadable_protocol_id(events.items()[e], fmt::format("{}[{}]", place, e), pools);
  }
  return std::nullopt;
}

// An event's error ("data did not match any variant of untagged enum Event") stands
// for every fault inside it; when the event that failed reading has a protocol id
// that is no name, its place, its form and the name meant go in front.
std::optional<Error> placed_protocol_id_error(const Value& agents, const Error& error,
                                              std::span<const std::string_view> pools) {
  if (!agents.is_array() || error.message() != "data did not match any variant of untagged enum Event")
    return std::nullopt;
  bool failed = false;
  for (std::size_t a = 0; a < agents.items().size() && !failed; ++a) {
    const Value& agent = agents.items()[a];
    const Value* strategy = agent.is_map() ? agent.find("strategy") : nullptr;
    if (strategy == nullptr || !strategy->is_map()) continue;
    for (std::size_t s = 0; s < strategy->member_count() && !failed; ++s) {
      const std::string_view field = strategy->key(s).as_text();
      const Value& events = strategy->member(s);
      if (!events.is_array()) continue;
      const std::string place = fmt::format("agents[{}].strategy.{}", a, field);
      std::optional<std::string> found;
      if (field == "timed_events") found = first_unreadable_event<TimedEvent>(events, place, pools, failed);
      if (field == "continuous_events") found = first_unreadable_event<ContinuousEvent>(events, place, pools, failed);
      if (found) return Error(fmt::format("{}: {}", *found, error.message()));
    }
  }
  return std::nullopt;
}

// The same for the first factory id that is not a name ("[0]: does not match pattern
// …" names neither the key nor its map), with the nearest of the ids that exist: the
// package's own pool factory's and the map's other ids.
std::optional<Error> placed_factory_id_error(const Value& body, std::string_view environment, std::string_view map,
                                             const Error& error) {
  const Value* entries = body.is_map() ? body.find(map) : nullptr;
  if (entries == nullptr || !entries->is_map()) return std::nullopt;
  for (std::size_t i = 0; i < entries->member_count(); ++i) {
    const Value& key = entries->key(i);
    auto id = ks::from_value<core::Identifier>(key);
    if (id) continue;
    if (id.error().message() != error.message()) return std::nullopt;
    std::vector<std::string_view> ids{kNativePoolFactoryId};
    for (std::size_t j = 0; j < entries->member_count(); ++j)
      if (j != i && entries->key(j).is_text() && ks::from_value<core::Identifier>(entries->key(j)))
        ids.push_back(entries->key(j).as_text());
    return Error(fmt::format("{}.{}.{}: expected the id of a protocol factory, {}{}: {}", environment, map,
                             shown_name(key.as_text()), kNameForm, did_you_mean_name(key.as_text(), ids),
                             error.message()));
  }
  return std::nullopt;
}

template <class Env>
std::expected<SimulationOrBacktestEnvironment, Error> read_environment(const Value& body) {
  constexpr bool backtest = std::is_same_v<Env, BackTestEnv>;
  auto env = ks::from_value<Env>(body);
  if (!env && backtest)
    if (auto placed = placed_token_address_error(body, env.error())) return std::unexpected(std::move(*placed));
  if (!env)
    if (auto placed = placed_factory_id_error(body, kEnvironments[backtest ? 1 : 0],
                                              backtest ? "protocols_to_replay" : "protocols_to_simulate", env.error()))
      return std::unexpected(std::move(*placed));
  if (!env) return std::unexpected(std::move(env.error()));
  return SimulationOrBacktestEnvironment(std::in_place_type<Env>, std::move(*env));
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
    else if (key.is_text() && name == "agents") {
      if (auto read = read_section(key, rest.member(i), agents); !read) {
        if (auto placed =
                placed_protocol_id_error(rest.member(i), read.error(), names_written_under(rest, "pool_name")))
          return std::unexpected(std::move(*placed));
        return std::unexpected(std::move(read.error()));
      }
    } else if (key.is_text() && name == "spot")
      KVQ_TRY(read_section(key, rest.member(i), spot));
    else
      others.insert(key, rest.member(i));
  }
  if (!common) return std::unexpected(ks::errors::missing_field("common"));
  const ks::FlattenedChoice choice =
      KVQ_TRY(ks::read_flattened(others, "SimulationOrBacktestEnvironment", kEnvironments));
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
  return ConfigFile{KVQ_TRY(read_body(*rest))};
}

}  // namespace

std::expected<ConfigFile, serial::Error> ConfigFile::from_json(std::string_view text) {
  ks::JsonReader r(text);
  auto file = read_document(r);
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
