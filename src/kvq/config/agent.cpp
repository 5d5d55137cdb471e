/*
 * Reads and writes the agents of a document. Strategies and agents follow field tables, while a
 * wallet is read by hand, entry by entry, because the raw scalar is needed beside the decimal made
 * from it. An amount that becomes NaN leaves its written form in `unreadable`, so the two maps
 * must change together. Writing and the schema use the plain map of token to amount alone.
 */
#include "kvq/config/agent.hpp"

#include <cmath>

#include "kvq/core/text_codecs.hpp"
#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/float_text.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/serial/schema.hpp"

namespace kvq::serial {
namespace {

using Amounts = revertible::InsertionMap<core::TokenSymbol, decimal::Decimal>;

// An amount as the document wrote it: a text as it stands, a number in its JSON form.
std::string written_form(const Value& v) {
  // JSON has no form for NaN or an infinity, so such floats take a path of their own; a value that
  // JSON writing refuses becomes an empty text.
  if (v.is_text()) return std::string(v.as_text());
  if (v.kind() == Kind::Float && !std::isfinite(v.as_float())) return float_plain(v.as_float());
  return write_json(v).value_or(std::string());
}

}  // namespace

std::expected<config::AgentWallet, Error> Codec<config::AgentWallet>::read(Reader& r) {
  config::AgentWallet out;
  // Carries the key from the first callback to the second, which handles the value of the same
  // entry.
  std::optional<core::TokenSymbol> token;
  auto done = read_map_entries(
      r, [&](Reader& kr) { return read_into(kr, token); },
      [&](Reader& vr) -> Step {
        auto found = vr.scalar();
        if (!found) return std::unexpected(std::move(found.error()));
        auto amount = Codec<decimal::Decimal>::from_scalar(**found, vr);
        if (!amount)
          return std::unexpected(
              std::move(amount.error())
                  .within_key(token->as_str(), {"an amount of the token, a number such as 20 or 0.5"}));
        // A later entry of the token replaces the earlier one, written form included.
        if (amount->is_nan())
          out.unreadable.insert_or_assign(*token, written_form(**found));
        else
          out.unreadable.remove(*token);
        // Comes last because it moves from `token`, which the steps above still read. For USDC
        // written as 1e30 and then 5, the first entry stores NaN and a written form, the second
        // drops that form and stores 5.
        out.insert_or_assign(std::move(*token), *amount);
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

Value Codec<config::AgentWallet>::write(const config::AgentWallet& x, const WriteContext& w) {
  return Codec<Amounts>::write(x, w);
}

Value Codec<config::AgentWallet>::schema(SchemaGenerator& g) { return Codec<Amounts>::schema(g); }

}  // namespace kvq::serial

template <>
struct kvq::serial::Description<kvq::config::Strategy> {
  using T = kvq::config::Strategy;
  static constexpr auto value = record<T>("Strategy", field("timed_events", &T::timed_events, Presence::Default),
                                          field("continuous_events", &T::continuous_events, Presence::Default),
                                          field("custom_variables", &T::custom_variables, Presence::Default))
                                    .deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::config::Agent> {
  using T = kvq::config::Agent;
  // The order of the fields is also the order of the array form, so moving one changes what an
  // existing array means.
  static constexpr auto value =
      record<T>("Agent", field("name", &T::name), field("wallet", &T::wallet, Presence::Default),
                field("strategy", &T::strategy, Presence::Default),
                field("benchmarks", &T::benchmarks, Presence::Default))
          .deny_unknown_fields();
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::Strategy)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::Agent)
