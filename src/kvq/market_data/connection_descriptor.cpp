/*
 * Turns TOML text, given directly or read from a file, into one of two kinds of connection
 * descriptor, and prints descriptors without their password, API key or URL login. The first entry
 * of the document names the kind. Its node is then changed in place: the settings for waits and
 * answer size are pulled out, the serialisation codec reads what is left, and the settings are
 * applied to the finished descriptor. Secrets are gathered before that reading, because the text
 * of a reading error has to be masked with them. Failures come back as an ErrorChain, TOML syntax
 * errors included.
 */
#include "kvq/market_data/connection_descriptor.hpp"

#include <fmt/format.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <sstream>
#include <vector>

#include "kvq/market_data/graphql_request.hpp"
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
  // The field order is also the positional form: url is 0 and api-key is 1, the positions given to
  // SecretValues. Since unknown fields are denied, the keys in kHttpLimitKeys must be out of the
  // table before this record is read.
  static constexpr auto value =
      record<D>("EndpointDescriptor", field("url", &D::url), field("api-key", &D::api_key, Presence::Optional))
          .deny_unknown_fields();
};

template <>
struct Description<market_data::DBConnectionDescriptor> {
  using D = market_data::DBConnectionDescriptor;
  // Counting from host as 0, password stands at position 3, and parse_connection_descriptor relies
  // on that number to mask it. Inserting a field before it means changing the number there too.
  // The keys in kDbTimeoutKeys are not fields here and would be refused as unknown if they stayed
  // in the table.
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
  // Postgres is position 0 and starrocks position 1, which the masking of secrets relies on.
  // Either may be absent, so read_direct has to skip an empty one.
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
  // Pairs compare by line first and by column second, so (3, 1) comes before (3, 9), and both come
  // before (4, 1). That orders the keys of an inline table as well.
  const auto& at = n.source().begin;
  return {at.line, at.column};
}

// The TOML document as the serialisation kit's value model, tables as maps in file order.
serial::Value to_value(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    // The entries only borrow keys and nodes from the table, which stays unchanged until the map
    // is built.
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

constexpr std::string_view kNonzero = "a nonzero u32";

std::string nonzero_error(std::uint64_t value) {
  // A zero gives "integer `0`" as the value found, with kNonzero as what was expected.
  return serial::errors::invalid_value(fmt::format("integer `{}`", value), kNonzero).message();
}

// The settings that bound network waits are keys of their own: they are taken out of
// the table before the record is read, so the record's keys, its positional form and
// its error texts stay as they are.
constexpr std::string_view kHttpLimitKeys[] = {"connect-timeout", "stall-timeout", "max-answer-bytes", "call-timeout"};
constexpr std::string_view kDbTimeoutKeys[] = {"connect-timeout", "read-timeout", "write-timeout", "statement-timeout",
                                               "call-timeout"};

using Settings = std::vector<std::pair<std::string, serial::Value>>;

// Removes the given keys from a table and returns their values in file order. A null node or a
// record in positional form yields no settings and is left untouched.
Settings take_settings(toml::node* node, std::span<const std::string_view> keys) {
  Settings taken;
  auto* table = node != nullptr ? node->as_table() : nullptr;
  if (table == nullptr) return taken;
  std::vector<std::pair<std::pair<toml::source_index, toml::source_index>, std::string_view>> present;
  for (std::string_view key : keys)
    if (const auto* n = table->get(key)) present.emplace_back(place(*n), key);
  // Sorted by place, so that with several bad settings the error is about the one written first in
  // the file, whatever the order of `keys`.
  std::ranges::sort(present);
  for (const auto& [at, key] : present) {
    // The value is converted before the erase, which destroys its node. The key itself views one
    // of the constant arrays and outlives the entry.
    taken.emplace_back(std::string(key), to_value(*table->get(key)));
    table->erase(key);
  }
  return taken;
}

// Each setting read as a whole number of its type; zero would mean "wait for ever" to
// the clients (or refuse every answer), so it is refused.
template <class T>
std::expected<void, ErrorChain> read_setting(const serial::Value& v, std::optional<T>& into) {
  auto x = read_value<T>(v);
  if (!x) return std::unexpected(ErrorChain(x.error().message()));
  if (*x == 0) return std::unexpected(ErrorChain(nonzero_error(0)));
  // Stored only after both checks, so a refused value leaves `into` as it was.
  into = *x;
  return {};
}

std::expected<void, ErrorChain> apply_settings(const Settings& settings, HttpLimits& limits) {
  for (const auto& [key, value] : settings) {
    // The last branch takes whatever key is left, which is max-answer-bytes. A key added to
    // kHttpLimitKeys needs a branch of its own, or its value would land in max_answer_bytes.
    auto done = key == "connect-timeout" ? read_setting(value, limits.connect_timeout)
                : key == "stall-timeout" ? read_setting(value, limits.stall_timeout)
                : key == "call-timeout"  ? read_setting(value, limits.call_timeout)
                                         : read_setting(value, limits.max_answer_bytes);
    // Settings before the failing one are already stored, but the callers drop the whole
    // descriptor on an error.
    if (!done) return done;
  }
  return {};
}

std::expected<void, ErrorChain> apply_settings(const Settings& settings, DbTimeouts& timeouts) {
  for (const auto& [key, value] : settings) {
    // As for the HTTP limits, the final branch stands for the one key not compared,
    // statement-timeout, so a new key in kDbTimeoutKeys needs its own comparison.
    auto done = key == "connect-timeout" ? read_setting(value, timeouts.connect_timeout)
                : key == "read-timeout"  ? read_setting(value, timeouts.read_timeout)
                : key == "write-timeout" ? read_setting(value, timeouts.write_timeout)
                : key == "call-timeout"  ? read_setting(value, timeouts.call_timeout)
                                         : read_setting(value, timeouts.statement_timeout);
    if (!done) return done;
  }
  return {};
}

// Secrets never show in an error: a secret of the wrong type is described by the
// reader with its value ("integer `31415926535`"); that value becomes ***.
struct SecretValues {
  std::vector<std::pair<std::string, std::string>> masked;  // shown form -> masked form

  void add(const toml::node* node) {
    // An absent or textual secret is passed over; the masks are for values of another type.
    if (node == nullptr || node->is_string()) return;
    // The value is read as a text on purpose, to make the reader produce its own description of
    // it. A key written as 31415926535 is described as "integer `31415926535`", so the part from
    // the first to the last backtick is the form to look for in the real error.
    auto as_text = read_value<std::string>(to_value(*node));
    if (as_text) return;
    const std::string message = as_text.error().message();
    const auto from = message.find('`'), to = message.rfind('`');
    // A message without backticks, or with a single one where both searches meet, shows no quoted
    // value, so there is nothing to mask.
    if (from == std::string::npos || to <= from) return;
    masked.emplace_back(message.substr(from, to - from + 1), "`***`");
  }
  // The secrets of a record in either form: keys of a table, positions of an array.
  void add(const toml::node* record, std::initializer_list<std::pair<std::string_view, std::size_t>> fields) {
    // A database that is not configured arrives here as null.
    if (record == nullptr) return;
    for (const auto& [key, position] : fields) {
      // A record is either a table or an array, so at most one of these two lookups applies. An
      // array too short to reach the position adds nothing: with three elements there is no
      // position 3.
      if (const auto* table = record->as_table()) add(table->get(key));
      if (const auto* array = record->as_array(); array != nullptr && position < array->size())
        add(array->get(position));
    }
  }
  ErrorChain hide(ErrorChain e) const {
    // The result is a single message. Both callers pass a chain of one message, so no links are
    // lost. The search goes on behind each inserted mask, so replaced text is not scanned again,
    // and each occurrence of a shown form is replaced, even where another field has the same
    // value.
    std::string text = e.to_string();
    for (const auto& [shown, hidden] : masked)
      for (auto at = text.find(shown); at != std::string::npos; at = text.find(shown, at + hidden.size()))
        text.replace(at, shown.size(), hidden);
    return ErrorChain(std::move(text));
  }
};

std::expected<ConnectionDescriptor, ErrorChain> read_endpoint(toml::node& node, const SecretValues& secrets) {
  // Must come before to_value: a stall-timeout still in the table would make the reading fail as
  // an unknown field.
  const Settings settings = take_settings(&node, kHttpLimitKeys);
  auto d = read_value<EndpointDescriptor>(to_value(node));
  if (!d) return std::unexpected(secrets.hide(ErrorChain(d.error().message())));
  if (auto done = apply_settings(settings, d->limits); !done) return std::unexpected(done.error());
  return std::move(*d);
}

std::expected<ConnectionDescriptor, ErrorChain> read_direct(toml::node& node, const SecretValues& secrets) {
  // Index 0 is postgres and 1 is starrocks, the same order as `databases` below, which pairs each
  // descriptor with its own settings. For a record in positional form both stay empty.
  Settings settings[2];
  if (auto* table = node.as_table()) {
    settings[0] = take_settings(table->get("postgres"), kDbTimeoutKeys);
    settings[1] = take_settings(table->get("starrocks"), kDbTimeoutKeys);
  }
  auto d = read_value<DirectConnectionDescriptor>(to_value(node));
  if (!d) return std::unexpected(secrets.hide(ErrorChain(d.error().message())));
  std::optional<DBConnectionDescriptor>* databases[2] = {&d->postgres, &d->starrocks};
  for (int i = 0; i < 2; ++i) {
    // An unset max_connections does not equal 0u and passes the check below; only an explicit zero
    // is refused.
    auto& db = *databases[i];
    if (!db) continue;
    // A pool of no connections would make every query wait out its acquire time-out.
    if (db->max_connections == 0u) return std::unexpected(ErrorChain(nonzero_error(0)));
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
  // Checked ahead of the parser, so that bad encoding gives this fixed text and not a syntax error
  // with a position.
  if (serial::utf8_error(text)) return std::unexpected(ErrorChain("stream did not contain valid UTF-8"));
  toml::table parsed;
  try {
    parsed = toml::parse(text);
  } catch (const toml::parse_error& e) {  // the packaged library reports syntax errors by throwing
    return std::unexpected(ErrorChain(syntax_error_text(e)));
  }
  // This also guards the search below, whose result is dereferenced and would be the end iterator
  // for an empty table.
  if (parsed.empty()) return std::unexpected(ErrorChain("expected table with exactly 1 entry, found empty table"));
  // The first entry in file order; toml++ keeps its tables sorted by key.
  auto first = std::ranges::min_element(parsed, {}, [](const auto& entry) { return place(entry.second); });
  // Both the name and the record refer into `parsed`, which therefore has to live until the
  // descriptor is read.
  const std::string_view variant = first->first.str();
  toml::node& record = first->second;
  SecretValues secrets;
  if (variant == "proxy") {
    // The URL counts as a secret because it may hold a login.
    secrets.add(&record, {{"url", 0}, {"api-key", 1}});
    return read_endpoint(record, secrets);
  }
  if (variant == "connection") {
    // Covers both forms of the record, with the databases by name in a table or by position in an
    // array. At least two of the four pointers are null, and `add` passes those over.
    for (const toml::node* db : {record.as_table() ? record.as_table()->get("postgres") : nullptr,
                                 record.as_table() ? record.as_table()->get("starrocks") : nullptr,
                                 record.as_array() ? record.as_array()->get(0) : nullptr,
                                 record.as_array() ? record.as_array()->get(1) : nullptr})
      secrets.add(db, {{"password", 3}});
    return read_direct(record, secrets);
  }
  return std::unexpected(ErrorChain(serial::errors::unknown_variant(variant, {"proxy", "connection"}).message()));
}

std::expected<ConnectionDescriptor, ErrorChain> parse_connection_descriptor_file(const std::string& path) {
  // The system's text, and beneath it the file it was about.
  const auto io_error = [&](int err) {
    return std::unexpected(
        ErrorChain(fmt::format("{} (os error {})", std::strerror(err), err)).caused_by(fmt::format("file '{}'", path)));
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  // errno is read at once, before another library call can change it.
  if (!file) return io_error(errno);
  std::string text;
  char buffer[8192];
  // A count of zero ends the loop both at the end of the file and on an error, so ferror has to
  // tell them apart. An empty file passes on as empty text and fails later as an empty table.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) text.append(buffer, n);
  if (std::ferror(file.get())) return io_error(errno);
  return parse_connection_descriptor(text);
}

namespace {
std::string optional_text(const std::optional<std::uint32_t>& v) { return v ? fmt::format("Some({})", *v) : "None"; }
}  // namespace

// A login written into the URL is a secret like the API key: the URL shows without it.
std::string debug_text(const EndpointDescriptor& d) {
  // The key's presence is shown but not its value; the limits are not part of the text.
  return fmt::format("EndpointDescriptor {{ url: {:?}, api_key: {} }}", url_without_userinfo(d.url),
                     d.api_key ? "Some(***)" : "None");
}

std::string debug_text(const DBConnectionDescriptor& d) {
  // The password is a fixed mask and not an argument of the format; the time-outs kept in
  // `timeouts` are not shown.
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
  // Each alternative needs its own overload above. One without it would convert back to
  // ConnectionDescriptor and call this function again without end.
  return std::visit([](const auto& x) { return debug_text(x); }, d);
}

}  // namespace kvq::market_data
