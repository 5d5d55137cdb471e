#include "kvq/market_data/transport/graphql_envelope.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kvq/base/try.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::Location> {
  using R = kvq::market_data::Location;
  static constexpr auto value = record<R>("Location", field("line", &R::line), field("column", &R::column));
};
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::Location)

template <>
struct kvq::serial::Description<kvq::market_data::GraphQlError> {
  using R = kvq::market_data::GraphQlError;
  static constexpr auto value =
      record<R>("Error", field("message", &R::message), field("locations", &R::locations, Presence::Optional),
                field("path", &R::path, Presence::Optional), field("extensions", &R::extensions, Presence::Optional));
};
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GraphQlError)

std::expected<kvq::market_data::PathFragment, kvq::serial::Error>
kvq::serial::Codec<kvq::market_data::PathFragment>::read(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(std::move(v.error()));
  if (v->is_text()) return market_data::PathFragment{std::string(v->as_text())};
  if (v->kind() == Kind::UInt && v->as_uint() <= 0x7FFFFFFF)
    return market_data::PathFragment{static_cast<std::int32_t>(v->as_uint())};
  if (v->kind() == Kind::NegInt && v->as_negint() >= -i128{0x80000000})
    return market_data::PathFragment{static_cast<std::int32_t>(v->as_negint())};
  return std::unexpected(r.fail(errors::custom("data did not match any variant of untagged enum PathFragment")));
}

kvq::serial::Value kvq::serial::Codec<kvq::market_data::PathFragment>::write(const market_data::PathFragment& x,
                                                                             const WriteContext&) {
  if (const auto* key = std::get_if<std::string>(&x.value)) return Value::text(*key);
  return Value::integer(std::get<std::int32_t>(x.value));
}

namespace kvq::market_data {

std::string graphql_error_text(const GraphQlError& e, const serial::Secrets& credentials) {
  std::string path = "<query>";
  if (e.path) {
    path.clear();
    for (const auto& fragment : *e.path) {
      if (const auto* key = std::get_if<std::string>(&fragment.value))
        path += *key;
      else
        path += std::to_string(std::get<std::int32_t>(fragment.value));
      path += '/';
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
  }
  std::string text = serial::truncate_for_message(path, credentials);
  if (e.locations && !e.locations->empty())
    text += fmt::format(":{}:{}", e.locations->front().line, e.locations->front().column);
  return text + ": " + serial::truncate_for_message(e.message, credentials);
}

ErrorChain graphql_errors_to_error(const ErrorChain& base, const std::vector<GraphQlError>& errors,
                                   const serial::Secrets& credentials) {
  const std::size_t quoted = std::min(errors.size(), kQuotedGraphQlErrors);
  std::vector<std::string> messages = base.messages();
  messages.reserve(messages.size() + quoted + 1);
  if (errors.empty()) messages.emplace_back("Unknown error");
  // In the server's order, the first entry right beneath `base`, as a reader of the
  // answer would list them; the entries left out are counted after the quoted ones.
  for (std::size_t i = 0; i < quoted; ++i) messages.push_back(graphql_error_text(errors[i], credentials));
  if (errors.size() > quoted) messages.push_back(fmt::format("and {} more", errors.size() - quoted));
  return ErrorChain::from_messages(std::move(messages));
}

}  // namespace kvq::market_data
