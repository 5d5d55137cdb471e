/*
 * Pins the built-in UniswapV3 and CompoundV2 configurations to literal tables of metrics. Each
 * test builds one configuration, checks its name, singleton name and components, then passes the
 * protocol metrics and the agent metrics separately to expect_rows. That helper compares symbol,
 * name, doc text and parameters row by row, using parameters_of to flatten a parameter list into
 * one short string. Order is part of the check, so adding, removing or moving a metric in a
 * configuration needs the same change in the table here.
 */
#include <gtest/gtest.h>

#include "kvq/fields/builtin_parser_configs.hpp"

namespace {

using kvq::fields::ConfigFieldComponentType;
using kvq::fields::ProtocolParserFieldConfig;

// A metric as the tables list it; parameters as "name:Type" with "?" after the
// type when the option may also be given by position.
struct Row {
  // The members are views that own nothing. The rows are filled from string literals and from
  // views of literals, which live for the whole program, so no row can dangle.
  std::string_view symbol;
  std::string_view name;
  std::string_view parameters;
  std::string_view doc;
};

// Joins the parameters with single spaces in their declared order. A positional token of type
// Token followed by a name-only position of type Option<String> becomes "token:Token?
// position:Option<String>", and a metric without parameters gives an empty string.
std::string parameters_of(const ProtocolParserFieldConfig& metric) {
  std::string out;
  for (const auto& p : metric.parameters) {
    // The separator goes in only once something has been written, so the text neither starts nor
    // ends with a space.
    if (!out.empty()) out += ' ';
    // The question mark comes from optional_name and says that the name may be left out. It does
    // not mean that the value is optional; that is told by the type text, as in Option<Token>.
    out += std::string(p.name.as_str()) + ":" + std::string(kvq::fields::parameter_type_text(p.type)) +
           (p.optional_name ? "?" : "");
  }
  return out;
}

// Matches by index, so the lists must agree in order as well as in content. One metric inserted
// near the front therefore makes each later row that differs from its neighbour fail too; the
// first reported row is the one to look at.
void expect_rows(const std::vector<ProtocolParserFieldConfig>& metrics, const std::vector<Row>& rows) {
  // Stops the loop from indexing past the shorter list. A fatal assertion returns from this helper
  // only, so the calling test goes on to its next table.
  ASSERT_EQ(metrics.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& m = metrics[i];
    EXPECT_EQ(m.symbol.as_str(), rows[i].symbol);
    EXPECT_EQ(m.name, rows[i].name) << rows[i].symbol;
    // An exact comparison, in which accents count: some rows contain "numéraire" and others
    // "numeraire", and the two spellings are not interchangeable.
    EXPECT_EQ(m.doc, rows[i].doc) << rows[i].symbol;
    EXPECT_EQ(parameters_of(m), rows[i].parameters) << rows[i].symbol;
  }
}

TEST(BuiltinParserConfigs, UniswapV3) {
  auto config = kvq::fields::uniswap_v3_parser_config();
  // The configuration is returned as a result that may hold an error, so it has to be asserted
  // before the arrow accesses below. The error text is evaluated only if the assertion fails.
  ASSERT_TRUE(config) << config.error().to_string();
  EXPECT_EQ(config->name(), "UniswapV3");
  // This protocol has no singleton name, whereas the CompoundV2 configuration below has one.
  EXPECT_FALSE(config->singleton_name());
  // Braces around a single enumerator deduce a one-element vector, so this also checks that there
  // are no further components.
  EXPECT_EQ(config->components(), std::vector{ConfigFieldComponentType::TokenWhitelist});
  // Eight protocol metrics. total_volume and total_holdings need a token, while total_fees takes
  // Option<Token> because leaving it out selects the numeraire, as its doc text says.
  expect_rows(
      config->protocol_metrics(),
      {
          {"dex_spot", "DEX Spot", "", "Price of token0 in units of token1"},
          {"liquidity", "Current Tick Liquidity", "", "Liquidity parameter in the pool for the current tick"},
          {"total_volume_numeraire", "Total Volume", "",
           "Total volume of swaps in the pool in units of the user numéraire"},
          {"total_volume", "Total Token Volume", "token:Token?",
           "Total volume of swaps in the pool for the token0 or token1"},
          {"total_holdings", "Total Token Holdings", "token:Token?", "Total holdings of token0 or token1 in the pool"},
          {"total_fees", "Total Token Fees", "token:Option<Token>?",
           "Total fees of token0, token1 or numeraire (if omitted) in the pool"},
          {"total_value_locked", "Total Value Locked", "",
           "Total value locked in the pool in units of the user numéraire"},
          {"current_tick", "Current Tick", "", "Current tick of the pool"},
      });
  // Without a question mark the position can be given by name only. The two price bound rows spell
  // out "position:String" instead, because there the position is required.
  const std::string_view position = "position:Option<String>";
  // The symbols liquidity and total_fees also occur in the protocol table with other texts, and
  // total_fees with another parameter, so the two lists cannot be merged or swapped.
  expect_rows(
      config->agent_metrics(),
      {
          {"active_liquidity", "Position Active Liquidity", position,
           "Position active liquidity in the pool for the current tick"},
          {"liquidity", "Position Liquidity", position, "Position liquidity in the pool"},
          {"token_amount", "User Token Amount", "token:Token? position:Option<String>",
           "User actual amount of token0 or token1 in the pool (on the position if provided)"},
          {"net_position", "User Position Value", position,
           "Shows the value of the agent's position in the pool, in units of numeraire."},
          {"total_fees", "Total fees", position,
           "Total fees collected or not by the position or the portfolio in units of the user numéraire"},
          {"fees_not_collected", "Total fees not collected", "token:Option<Token>? position:Option<String>",
           "Total fees not collected"},
          {"fees_collected", "total fees collected", "token:Option<Token>? position:Option<String>",
           "Total fees collected"},
          {"abs_impermanent_loss", "Absolute Impermanent Loss", position,
           "Impermanent loss in units of the user numéraire for the position or the total portfolio"},
          {"perc_impermanent_loss", "Relative Impermanent Loss", position,
           "Impermanent loss in percentage points for the position or the total portfolio"},
          {"static_ptf_value", "Static Portfolio Value", position,
           "Value of the static portfolio in units of the user numéraire for the position or the total "
           "portfolio"},
          {"permanent_loss", "Permanent/Realized Loss", position,
           "Permanent/Realized loss in units of the user numéraire for the position"},
          {"loss_versus_rebalancing", "Loss Versus Rebalancing", position,
           "Loss versus rebalancing in units of the user numéraire for the position or the portfolio"},
          {"total_fees_relative_to_lvr", "Total Fees To LVR", position,
           "Total accumulated fees as a percentage of the LVR for the position or the portfolio"},
          {"lower_bound_price", "Position Lower Bound", "position:String", "Lower bound of the position"},
          {"upper_bound_price", "Position Relative Upper Bound pct", "position:String", "Upper bound of the position"},
      });
}

TEST(BuiltinParserConfigs, CompoundV2) {
  auto config = kvq::fields::compound_v2_parser_config();
  ASSERT_TRUE(config) << config.error().to_string();
  EXPECT_EQ(config->name(), "CompoundV2");
  // Comparing the optional name directly with text fails both when it is absent and when it
  // differs.
  EXPECT_EQ(config->singleton_name(), "compound_v2");
  EXPECT_EQ(config->components(), std::vector{ConfigFieldComponentType::TokenWhitelist});
  // A required token that may be given by position, shared by the rows for metrics of one market.
  const std::string_view token = "token:Token?";
  // All twelve protocol metrics take this same parameter, as each describes a single market.
  expect_rows(
      config->protocol_metrics(),
      {
          {"borrow_rate_apr", "Borrow APR", token, "The Borrow APR prevailing in the Market"},
          {"supply_rate_apr", "Supply APR", token, "The Supply APR prevailing in the Market"},
          {"utilisation_ratio", "Utilisation Ratio", token, "The underlying utilisation ratio"},
          {"total_cash", "Total Cash", token, "Total cash amount in the cToken contract"},
          {"total_borrow", "Total Borrow", token, "The total amount of token borrowed in the market"},
          {"total_reserves", "Total Reserves", token, "The total amount of token in the protocol reserves"},
          {"total_supply", "Total Supply", token, "The total cToken supply"},
          {"borrowed", "Borrow Amounts", token, "Amount of borrowed tokens in the block during borrow transactions"},
          {"repaid", "Repaid Amounts", token, "Amount of repaid tokens in the block during repay transactions"},
          {"deposited", "Minted Amounts", token, "Amount of deposited tokens in the block (by mint transactions)"},
          {"redeemed", "Redeemed Amounts", token, "Amount of redeemed tokens in the block (by redeem transactions)"},
          {"seized", "Seized Amounts", token, "Amount of seized tokens in the block"},
      });
  // The first four rows describe one market and need a token. The remaining eight cover the
  // agent's whole position and take no parameters, so their parameter text must be empty.
  expect_rows(
      config->agent_metrics(),
      {
          {"current_debt", "Current Debt", token,
           "Current value, in token units, of the agent debt in the specific market"},
          {"current_collateral", "Current Collateral", token,
           "Current value, in token units, of the agent collateral in the specific market"},
          {"cumulated_collateral_interests", "Cumulated Collateral Interests", token,
           "The cumulated amount of collateral interests generated in the specific market"},
          {"cumulated_debt_interests", "Cumulated Debt Interests", token,
           "The cumulated amount of debt interests generated in the specific market"},
          {"debt_collateral_ratio", "Debt Collateral Ratio", "",
           "The ratio between the total debt value of the agent and her total collateral value"},
          {"liquidation_threshold", "Liquidation Threshold", "",
           "The largest allowed value for debt_collateral_ratio before the position becomes liquidatable"},
          {"total_debt", "Total Debt", "", "Total value, in numeraire units, of the agent debt in Compound V2"},
          {"total_collateral", "Total Collateral", "",
           "Total value, in numeraire units, of the agent collateral in Compound V2"},
          {"total_cumulated_collateral_interests", "Total Cumulated Collateral Interests", "",
           "The total amount, in numeraire units, of the collateral interests generated by the agent strategy"},
          {"total_cumulated_debt_interests", "Total Cumulated Debt Interests", "",
           "The total amount, in numeraire units, of the debt interests generated by the agent strategy"},
          {"net_position", "Position value", "", "Shows the net value of the agent's position in units of numeraire."},
          {"total_fees", "Total Fees", "",
           "The result of (Total Cumulated collateral interests - Total Cumulated debt interests)"},
      });
}

}  // namespace
