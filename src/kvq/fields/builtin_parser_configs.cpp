/*
 * Holds two YAML documents that describe the metrics of Uniswap v3 and Compound v2, and turns each
 * into a ProtocolParserConfig on request. Both public functions hand their text and a label to
 * read_stored, which runs the YAML reader and wraps a failure with that label. The texts are
 * compile-time constants, but their content is checked only when one of the functions runs, so a
 * slip made while editing them shows up as a returned error and not as a build failure.
 */
#include "kvq/fields/builtin_parser_configs.hpp"

#include <string_view>

namespace kvq::fields {

namespace {

// The text starts right after the opening parenthesis, so name is on its first line. Values here
// are unquoted, so a doc must not contain a colon followed by a space, or a space followed by a
// hash sign: YAML would read these as a mapping or a comment. A doc may run on to a deeper
// indented line, which YAML joins with one space, as in "in the pool (on the position if
// provided)". Symbols need to be told apart only within a list: liquidity and total_fees each
// stand in both lists, with different parameters.
constexpr std::string_view kUniswapV3 = R"yaml(name: UniswapV3
components:
  - Whitelist<Token>
protocol_metrics:
  - name: DEX Spot
    doc: Price of token0 in units of token1
    symbol: dex_spot
  - name: Current Tick Liquidity
    doc: Liquidity parameter in the pool for the current tick
    symbol: liquidity
  - name: Total Volume
    doc: Total volume of swaps in the pool in units of the user numéraire
    symbol: total_volume_numeraire
  - name: Total Token Volume
    doc: Total volume of swaps in the pool for the token0 or token1
    symbol: total_volume
    parameters:
      - name: token
        type: Token
        optional_name: true
  - name: Total Token Holdings
    doc: Total holdings of token0 or token1 in the pool
    symbol: total_holdings
    parameters:
      - name: token
        type: Token
        optional_name: true
  - name: Total Token Fees
    doc: Total fees of token0, token1 or numeraire (if omitted) in the pool
    symbol: total_fees
    parameters:
      - name: token
        type: Option<Token>
        optional_name: true
  - name: Total Value Locked
    doc: Total value locked in the pool in units of the user numéraire
    symbol: total_value_locked
  - name: Current Tick
    doc: Current tick of the pool
    symbol: current_tick
agent_metrics:
  - name: Position Active Liquidity
    doc: Position active liquidity in the pool for the current tick
    symbol: active_liquidity
    parameters:
      - name: position
        type: Option<String>
  - name: Position Liquidity
    doc: Position liquidity in the pool
    symbol: liquidity
    parameters:
      - name: position
        type: Option<String>
  - name: User Token Amount
    doc: User actual amount of token0 or token1 in the pool
      (on the position if provided)
    symbol: token_amount
    parameters:
      - name: token
        type: Token
        optional_name: true
      - name: position
        type: Option<String>
  - name: User Position Value
    doc: Shows the value of the agent's position in the pool, in units of numeraire.
    symbol: net_position
    parameters:
      - name: position
        type: Option<String>
  - name: Total fees
    doc: Total fees collected or not by the position or the portfolio
      in units of the user numéraire
    symbol: total_fees
    parameters:
      - name: position
        type: Option<String>
  - name: Total fees not collected
    doc: Total fees not collected
    symbol: fees_not_collected
    parameters:
      - name: token
        type: Option<Token>
        optional_name: true
      - name: position
        type: Option<String>
  - name: total fees collected
    doc: Total fees collected
    symbol: fees_collected
    parameters:
      - name: token
        type: Option<Token>
        optional_name: true
      - name: position
        type: Option<String>
  - name: Absolute Impermanent Loss
    doc: Impermanent loss in units of the user numéraire for the position or the total portfolio
    symbol: abs_impermanent_loss
    parameters:
      - name: position
        type: Option<String>
  - name: Relative Impermanent Loss
    doc: Impermanent loss in percentage points for the position or the total portfolio
    symbol: perc_impermanent_loss
    parameters:
      - name: position
        type: Option<String>
  - name: Static Portfolio Value
    doc: Value of the static portfolio in units of the user numéraire
      for the position or the total portfolio
    symbol: static_ptf_value
    parameters:
      - name: position
        type: Option<String>
  - name: Permanent/Realized Loss
    doc: Permanent/Realized loss in units of the user numéraire for the position
    symbol: permanent_loss
    parameters:
      - name: position
        type: Option<String>
  - name: Loss Versus Rebalancing
    doc: Loss versus rebalancing in units of the user numéraire
      for the position or the portfolio
    symbol: loss_versus_rebalancing
    parameters:
      - name: position
        type: Option<String>
  - name: Total Fees To LVR
    doc: Total accumulated fees as a percentage of the LVR for the position or the portfolio
    symbol: total_fees_relative_to_lvr
    parameters:
      - name: position
        type: Option<String>
  - name: Position Lower Bound
    doc: Lower bound of the position
    symbol: lower_bound_price
    parameters:
      - name: position
        type: String
  - name: Position Relative Upper Bound pct
    doc: Upper bound of the position
    symbol: upper_bound_price
    parameters:
      - name: position
        type: String
)yaml";

// The yaml delimiter of the raw string is needed here: the docs of deposited and redeemed end in a
// parenthesis followed by a quote, which would close a raw string without a delimiter. Unlike the
// Uniswap document, this one has a singleton entry. Each protocol metric takes one token
// parameter. Among the agent metrics the first four take a token and are documented per market,
// while the rest take no parameters and cover the agent's whole position. So current_debt is a
// figure in token units for one market, and total_debt is one in numeraire units across them.
constexpr std::string_view kCompoundV2 = R"yaml(name: "CompoundV2"
singleton: "compound_v2"
components:
  - "Whitelist<Token>"
protocol_metrics:
  - name: "Borrow APR"
    doc: "The Borrow APR prevailing in the Market"
    symbol: "borrow_rate_apr"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Supply APR"
    doc: "The Supply APR prevailing in the Market"
    symbol: "supply_rate_apr"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Utilisation Ratio"
    doc: "The underlying utilisation ratio"
    symbol: "utilisation_ratio"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Total Cash"
    doc: "Total cash amount in the cToken contract"
    symbol: "total_cash"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Total Borrow"
    doc: "The total amount of token borrowed in the market"
    symbol: "total_borrow"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Total Reserves"
    doc: "The total amount of token in the protocol reserves"
    symbol: "total_reserves"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Total Supply"
    doc: "The total cToken supply"
    symbol: "total_supply"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Borrow Amounts"
    doc: "Amount of borrowed tokens in the block during borrow transactions"
    symbol: "borrowed"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Repaid Amounts"
    doc: "Amount of repaid tokens in the block during repay transactions"
    symbol: "repaid"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Minted Amounts"
    doc: "Amount of deposited tokens in the block (by mint transactions)"
    symbol: "deposited"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Redeemed Amounts"
    doc: "Amount of redeemed tokens in the block (by redeem transactions)"
    symbol: "redeemed"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Seized Amounts"
    doc: "Amount of seized tokens in the block"
    symbol: "seized"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
agent_metrics:
  - name: "Current Debt"
    doc: "Current value, in token units, of the agent debt in the specific market"
    symbol: "current_debt"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Current Collateral"
    doc: "Current value, in token units, of the agent collateral in the specific market"
    symbol: "current_collateral"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Cumulated Collateral Interests"
    doc: "The cumulated amount of collateral interests generated in the specific market"
    symbol: "cumulated_collateral_interests"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Cumulated Debt Interests"
    doc: "The cumulated amount of debt interests generated in the specific market"
    symbol: "cumulated_debt_interests"
    parameters:
      - name: "token"
        type: "Token"
        optional_name: true
  - name: "Debt Collateral Ratio"
    doc: "The ratio between the total debt value of the agent and her total collateral value"
    symbol: "debt_collateral_ratio"
  - name: "Liquidation Threshold"
    doc: "The largest allowed value for debt_collateral_ratio before the position becomes liquidatable"
    symbol: "liquidation_threshold"
  - name: "Total Debt"
    doc: "Total value, in numeraire units, of the agent debt in Compound V2"
    symbol: "total_debt"
  - name: "Total Collateral"
    doc: "Total value, in numeraire units, of the agent collateral in Compound V2"
    symbol: "total_collateral"
  - name: "Total Cumulated Collateral Interests"
    doc: "The total amount, in numeraire units, of the collateral interests generated by the agent strategy"
    symbol: "total_cumulated_collateral_interests"
  - name: "Total Cumulated Debt Interests"
    doc: "The total amount, in numeraire units, of the debt interests generated by the agent strategy"
    symbol: "total_cumulated_debt_interests"
  - name: "Position value"
    doc: "Shows the net value of the agent's position in units of numeraire."
    symbol: "net_position"
  - name: "Total Fees"
    doc: "The result of (Total Cumulated collateral interests - Total Cumulated debt interests)"
    symbol: "total_fees"
)yaml";

// Shared by both public functions. The protocol argument serves only as a label in the error
// message and is not compared with the document, whose own name is spelled differently: UniswapV3
// in the text, uniswap_v3 in the message. When adding another document, pass the label its callers
// should see in the failure.
std::expected<ProtocolParserConfig, ErrorChain> read_stored(std::string_view text, std::string_view protocol) {
  auto config = ProtocolParserConfig::from_yaml(text);
  // The reader's error is reduced to its text, which becomes the root of a new chain, and the
  // context line is then put above it. Callers therefore get the message but can't inspect the
  // reader's own error object. The label is copied into a std::string because a string literal and
  // a string_view can't be joined with plus.
  if (!config)
    return std::unexpected(
        ErrorChain(config.error().text()).context("Failed to parse " + std::string(protocol) + " metric name config"));
  // The config is moved out of the local result, which is not used again, and wrapped anew in the
  // return type, whose error is an ErrorChain.
  return std::move(*config);
}

}  // namespace

// Parses the whole document on each call, so a caller that needs the config repeatedly should keep
// the result. The returned config belongs to the caller, and changing it doesn't affect later
// calls.
std::expected<ProtocolParserConfig, ErrorChain> uniswap_v3_parser_config() {
  return read_stored(kUniswapV3, "uniswap_v3");
}

// Works like uniswap_v3_parser_config and fails separately from it: an error in one stored
// document leaves the other readable.
std::expected<ProtocolParserConfig, ErrorChain> compound_v2_parser_config() {
  return read_stored(kCompoundV2, "compound_v2");
}

}  // namespace kvq::fields
