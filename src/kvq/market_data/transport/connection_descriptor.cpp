#include "kvq/market_data/transport/connection_descriptor.hpp"

#include <fmt/format.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <vector>

#include "kvq/market_data/transport/connection_settings.hpp"
#include "kvq/market_data/transport/graphql_request.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::serial {

template <>
struct Codec<market_data::EndpointDescriptor> : DeclaredRecord<market_data::EndpointDescriptor> {};
template <>
struct Codec<market_data::DBConnectionDescriptor> : DeclaredRecord<market_data::DBConnectionDescriptor> {};
template <>
struct Codec<market_data::DirectConnectionDescriptor> : DeclaredRecord<market_data::DirectConnectionDescriptor> {};

template <>
struct Description<market_data::EndpointDescriptor> {
  using D = market_data::EndpointDescriptor;
  static constexpr auto value =
      record<D>("EndpointDescriptor", field("url", &D::url), field("api-key", &D::api_key, Presence::Optional))
          .deny_unknown_fields();
};

template <>
struct Description<market_data::DBConnectionDescriptor> {
  using D = market_data::DBConnectionDescriptor;
  static constexpr auto value =
      record<D>("DBConnectionDescriptor", field("host", &D::host), field("port", &D::port), field("user", &D::user),
                field("password", &D::password), field("database", &D::database),
                field("acquire-timeout", &D::acquire_timeout, Presence::Optional),
                field("idle-timeout", &D::idle_timeout, Presence::Optional),
                field("max-connections", &D::max_connections, Presence::Optional))
          .deny_unknown_fields();
};

template <>
struct Description<market_data::DirectConnectionDescriptor> {
  using D = market_data::DirectConnectionDescriptor;
  static constexpr auto value =
      record<D>("DirectConnectionDescriptor", field("postgres", &D::postgres, Presence::Optional),
                field("starrocks", &D::starrocks, Presence::Optional));
};

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::EndpointDescriptor)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::DBConnectionDescriptor)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::DirectConnectionDescriptor)

namespace kvq::market_data {
namespace {

// Where a node starts in the file; toml++ keeps tables sorted by key, the records
// are read in file order.
std::pair<toml::source_index, toml::source_index> place(const toml::node& n) {
  const auto& at = n.source().begin;
  return {at.line, at.column};
}

// The TOML document as the serialisation kit's value model, tables as maps in file order.
serial::Value to_value(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    std::vector<std::pair<std::string_view, const toml::node*>> entries;
    for (const auto& [key, value] : *table) entries.emplace_back(key.str(), &value);
    std::ranges::stable_sort(entries, {}, [](const auto& e) { return place(*e.second); });
    serial::Value map = serial::Value::map();
    for (const auto& [key, value] : entries) map.insert(key, to_value(*value));
    return map;
  }
  if (const auto* array = node.as_array()) {
    serial::Value items = serial::Value::array();
    for (const auto& element : *array) items.push(to_value(element));
    return items;
  }
  if (const auto* text = node.as_string()) return serial::Value::text(text->get());
  if (const auto* integer = node.as_integer()) return serial::Value::integer(integer->get());
  if (const auto* number = node.as_floating_point()) return serial::Value::floating(number->get());
  if (const auto* flag = node.as_boolean()) return serial::Value::boolean(flag->get());
  // Dates and times: no field takes one, their text is enough for the error.
  std::ostringstream out;
  node.visit([&out](const auto& v) { out << v; });
  return serial::Value::text(out.str());
}

template <class T>
std::expected<T, serial::Error> read_value(const serial::Value& v) {
  serial::ValueReader reader(v);
  return serial::Codec<T>::read(reader);
}

// The settings that bound network waits are keys of their own: they are taken out of
// the table before the record is read, so the record's keys and its positional form
// stay as they are.
template <class Bounds>
TakenSettings take_settings(toml::node* node, std::span<const Setting<Bounds>> settings) {
  TakenSettings taken;
  auto* table = node != nullptr ? node->as_table() : nullptr;
  if (table == nullptr) return taken;
  std::vector<std::pair<std::pair<toml::source_index, toml::source_index>, std::string_view>> present;
  for (const auto& setting : settings)
    if (const auto* n = table->get(setting.key)) present.emplace_back(place(*n), setting.key);
  std::ranges::sort(present);
  for (const auto& [at, key] : present) {
    taken.emplace_back(std::string(key), to_value(*table->get(key)));
    table->erase(key);
  }
  return taken;
}

// The record's reader lists only the record's own keys when it meets an unknown one;
// the settings beside them are keys of the table too.
template <class Record, class Bounds>
ErrorChain every_key_listed(const serial::Error& e, std::span<const Setting<Bounds>> settings) {
  const auto& own = serial::detail::RecordTables<Record>::names;
  const std::string listed = ", expected " + serial::errors::one_of(own.data(), own.size());
  const std::string& message = e.message();
  if (!message.starts_with("unknown field `") || !message.ends_with(listed)) return ErrorChain(message);
  std::vector<std::string_view> every(own.begin(), own.end());
  for (const auto& setting : settings) every.push_back(setting.key);
  return ErrorChain(message.substr(0, message.size() - listed.size()) + ", expected " +
                    serial::errors::one_of(every.data(), every.size()));
}

// A type error describes the value it found ("invalid type: string \"hunter2\", expected
// u16"), so a secret written under the wrong key would show: the value prints as ***,
// its kind stays.
ErrorChain without_value(ErrorChain e) {
  constexpr std::string_view kInvalidType = "invalid type: ", kExpected = ", expected ";
  const std::string text = e.to_string();
  const auto expected = text.rfind(kExpected);  // the wanted part never holds it, a found text may
  if (!text.starts_with(kInvalidType) || expected == std::string::npos) return e;
  const auto quote = text.find_first_of("`\"", kInvalidType.size());
  if (quote >= expected) return e;  // a kind without a value: "map", "sequence"
  return ErrorChain(text.substr(0, quote + 1) + "***" + text[quote] + text.substr(expected));
}

std::expected<ConnectionDescriptor, ErrorChain> read_endpoint(toml::node& node) {
  const TakenSettings settings = take_settings<HttpLimits>(&node, kHttpSettings);
  auto d = read_value<EndpointDescriptor>(to_value(node));
  if (!d) return std::unexpected(every_key_listed<EndpointDescriptor, HttpLimits>(d.error(), kHttpSettings));
  if (auto done = apply_settings(settings, d->limits); !done) return std::unexpected(done.error());
  return std::move(*d);
}

std::expected<ConnectionDescriptor, ErrorChain> read_direct(toml::node& node) {
  TakenSettings settings[2];
  if (auto* table = node.as_table()) {
    settings[0] = take_settings<DbTimeouts>(table->get("postgres"), kDbSettings);
    settings[1] = take_settings<DbTimeouts>(table->get("starrocks"), kDbSettings);
  }
  auto d = read_value<DirectConnectionDescriptor>(to_value(node));
  if (!d) return std::unexpected(every_key_listed<DBConnectionDescriptor, DbTimeouts>(d.error(), kDbSettings));
  std::optional<DBConnectionDescriptor>* databases[2] = {&d->postgres, &d->starrocks};
  for (int i = 0; i < 2; ++i) {
    auto& db = *databases[i];
    if (!db) continue;
    // A pool of no connections would make every query wait out its acquire time-out.
    if (db->max_connections == 0u)
      return std::unexpected(
          ErrorChain(out_of_range("integer `0`", "u32", std::numeric_limits<std::uint32_t>::max(), "max-connections")));
    if (auto done = apply_settings(settings[i], db->timeouts); !done) return std::unexpected(done.error());
  }
  return std::move(*d);
}

std::string syntax_error_text(const toml::parse_error& e) {
  const auto& at = e.source().begin;
  return fmt::format("TOML parse error at line {}, column {}: {}", at.line, at.column, e.description());
}

}  // namespace

std::expected<ConnectionDescriptor, ErrorChain> parse_connection_descriptor(std::string_view text) {
  if (serial::utf8_error(text)) return std::unexpected(ErrorChain("stream did not contain valid UTF-8"));
  toml::table parsed;
  try {
    parsed = toml::parse(text);
  } catch (const toml::parse_error& e) {  // the packaged library reports syntax errors by throwing
    return std::unexpected(ErrorChain(syntax_error_text(e)));
  }
  if (parsed.empty()) return std::unexpected(ErrorChain("expected table with exactly 1 entry, found empty table"));
  // The first entry in file order; toml++ keeps its tables sorted by key.
  auto first = std::ranges::min_element(parsed, {}, [](const auto& entry) { return place(entry.second); });
  const std::string_view variant = first->first.str();
  toml::node& record = first->second;
  if (variant != "proxy" && variant != "connection")
    return std::unexpected(ErrorChain(serial::errors::unknown_variant(variant, {"proxy", "connection"}).message()));
  auto d = variant == "proxy" ? read_endpoint(record) : read_direct(record);
  if (!d) return std::unexpected(without_value(std::move(d.error())));
  return d;
}

std::expected<ConnectionDescriptor, ErrorChain> parse_connection_descriptor_file(const std::string& path) {
  // The system's text, and beneath it the file it was about.
  const auto io_error = [&](int err) {
    return std::unexpected(
        ErrorChain(fmt::format("{} (os error {})", std::strerror(err), err)).caused_by(fmt::format("file '{}'", path)));
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return io_error(errno);
  std::string text;
  char buffer[8192];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) text.append(buffer, n);
  if (std::ferror(file.get())) return io_error(errno);
  return parse_connection_descriptor(text);
}

namespace {
std::string optional_text(const std::optional<std::uint32_t>& v) { return v ? fmt::format("Some({})", *v) : "None"; }
}  // namespace

// A login written into the URL is a secret like the API key: the URL shows without it.
std::string debug_text(const EndpointDescriptor& d) {
  return fmt::format("EndpointDescriptor {{ url: {:?}, api_key: {} }}", url_without_userinfo(d.url),
                     d.api_key ? "Some(***)" : "None");
}

std::string debug_text(const DBConnectionDescriptor& d) {
  return fmt::format(
      "DBConnectionDescriptor {{ host: {:?}, port: {}, user: {:?}, password: ***, database: {:?}, "
      "acquire_timeout: {}, idle_timeout: {}, max_connections: {} }}",
      d.host, d.port, d.user, d.database, optional_text(d.acquire_timeout), optional_text(d.idle_timeout),
      optional_text(d.max_connections));
}

std::string debug_text(const DirectConnectionDescriptor& d) {
  auto one = [](const std::optional<DBConnectionDescriptor>& c) {
    return c ? fmt::format("Some({})", debug_text(*c)) : std::string("None");
  };
  return fmt::format("DirectConnectionDescriptor {{ postgres: {}, starrocks: {} }}", one(d.postgres), one(d.starrocks));
}

std::string debug_text(const ConnectionDescriptor& d) {
  return std::visit([](const auto& x) { return debug_text(x); }, d);
}

}  // namespace kvq::market_data
