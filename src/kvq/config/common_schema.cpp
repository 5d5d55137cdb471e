// The schema of the common section: the timestamp and block-number forms, each
// its two span keys and the ten settings in one closed object.
#include <string>
#include <vector>

#include "kvq/config/detail/schema_objects.hpp"
#include "kvq/config/schemas.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/sim/amount.hpp"
#include "kvq/sim/uint_amount.hpp"
#include "kvq/spot/unix_time.hpp"

namespace kvq::config {

using detail::Keys;
using serial::Codec;
using serial::SchemaGenerator;
using serial::Value;

namespace {

constexpr std::string_view kIdentity = "simulator::config::v1::common::CommonConfig";

Value boolean() { return serial::boolean_schema(); }

// The settings shared by both forms, the two span keys of the form in front.
Value form_schema(SchemaGenerator& g, detail::Property start, detail::Property end) {
  // This one value serves three places: the numeraire as it stands, the items of mandatory_tokens,
  // and the inside of the optional gas_fee_ccy. A change to the token symbol's codec therefore
  // reaches all three.
  const Value symbol = Codec<core::TokenSymbol>::schema(g);
  // Built ahead of the property table because a default has to be inserted into it. The optional
  // wrapper admits null, which is also the default given on the next line, so leaving the key out
  // and writing null are described alike.
  Value gas_fee_ccy = SchemaGenerator::optional(symbol);
  gas_fee_ccy.insert("default", Value::null());
  Value gas_fee = Codec<sim::Amount>::schema(g);
  // The default is the text "0", not the number 0.
  gas_fee.insert("default", Value::text("0"));
  // Only entries ending in `true` are required: the two span keys and numeraire. For the block
  // form the "required" list is thus block_number_end, block_number_start, numeraire, since
  // object_schema puts the names in byte order. A closed object knows just the properties listed
  // in it, so the span keys must stand in the same table as the shared settings; two closed
  // objects joined by "allOf" would refuse each other's keys.
  return detail::object_schema(
      {
          std::move(start),
          std::move(end),
          {"numeraire", symbol,
           "Numeraire serves as a common reference point or unit of measurement in financial markets, allowing "
           "traders, researchers, and investors to quantify and compare the value, performance, and risk of assets "
           "and portfolios.",
           true},
          {"block_step_metrics", SchemaGenerator::optional(Codec<sim::UIntAmount>::schema(g)),
           "This is the number of blocks between two collections of metrics. For example, if set to 1, we collect "
           "metrics at every block (granular), but if it is set at 1000, we collect metrics every 1000 blocks (less "
           "granular). If set to 0, it will output nothing"},
          {"collect_all_observables", SchemaGenerator::optional(boolean()),
           "Configure step output of all observables for all available observables If set to false, each step will "
           "only export selected observables (the default value is true)"},
          {"use_arbitrageur", boolean(), "If the Arbitrageur should be used"},
          {"arbitrage_block_frequency", Codec<sim::UIntAmount>::schema(g),
           "This is the frequency at which arbitrage opportunities occur within a blockchain or cryptocurrency "
           "ecosystem. if it has not been set or is set to 0 then the arbitrage is not simulated"},
          {"mandatory_tokens", SchemaGenerator::array(symbol),
           "This refers to tokens that are essential or compulsory for specific activities, strategies, or protocols "
           "within the simulation. These tokens play a critical role in facilitating trading, liquidity provision, "
           "collateralization, governance, and cross-chain transactions."},
          {"plot_output", boolean(),
           "This is the visual representation or plotting of output data related to arbitrage opportunities or "
           "trading strategies, in order to gain insights, make informed decisions, and monitor performance in the "
           "cryptocurrency markets."},
          {"save_metrics", boolean(),
           "This involves the saving or storing of trading-related metrics, data, or outputs related to trading "
           "strategies. This preservation of metrics and data is to track performance, inform decision-making, and "
           "meet compliance requirements in the cryptocurrency trading environment."},
          {"gas_fee_ccy", std::move(gas_fee_ccy), "gas fee currency (usually ETH)."},
          {"gas_fee", std::move(gas_fee), "Gas fee amount"},
      },
      Keys::Closed);
}

// Gives {"anyOf": [timestamp form, block-number form]}. Both forms are closed and require their
// own span keys, so a section can match at most one of them: with timestamp_start and
// block_number_start together it matches neither, as each form refuses the other's key.
Value describe(SchemaGenerator& g) {
  const Value timestamp = Codec<spot::UnixTime>::schema(g);
  const Value block = Codec<sim::UIntAmount>::schema(g);
  Value forms = Value::array();
  // Each call to form_schema writes out the ten settings again, so a setting added there appears
  // in both forms without further change here.
  forms.push(form_schema(
      g, {"timestamp_start", timestamp, "The starting timestamp (seconds since epoch) of a simulation.", true},
      {"timestamp_end", timestamp, "The timestamp (seconds since epoch) at which a simulation ends.", true}));
  forms.push(form_schema(g, {"block_number_start", block, "The starting block number of a simulation.", true},
                         {"block_number_end", block, "The block number at which a simulation ends.", true}));
  Value out = Value::object();
  out.insert("anyOf", std::move(forms));
  return out;
}

}  // namespace

// `describe` is handed over uncalled, as the generator it fills in has to come from root.
Value common_schema() { return SchemaGenerator::root("CommonConfig", kIdentity, describe); }

}  // namespace kvq::config
