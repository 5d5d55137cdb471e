/*
 * Gives each variables struct of the GraphQL queries its JSON shape: a record name and, for each
 * member, the key it travels under. run_graphql_query turns such a struct into a serial value,
 * checks its texts for UTF-8, writes it as JSON and places that under "variables" in the request
 * body. The keys are therefore part of the contract with the query texts, where GraphQL matches
 * variables by name. The macro lines at the end come after the descriptions and take one type
 * each.
 */
#include "kvq/market_data/transport/graphql_variables.hpp"

#include "kvq/serial/record.hpp"

namespace kvq::serial {

using namespace kvq::market_data;

template <>
struct Description<TokenInfoVariables> {
  using R = TokenInfoVariables;
  // The key is a string of its own, apart from the member pointer: renaming the C++ member leaves
  // the request unchanged, while changing "_blockchain" would no longer match a query that
  // declares $_blockchain.
  static constexpr auto value =
      record<R>("TokenInfoVariables", field("_blockchain", &R::blockchain), field("descriptor", &R::descriptor));
};

template <>
struct Description<AllTokenInfoVariables> {
  static constexpr auto value =
      record<AllTokenInfoVariables>("AllTokenInfoVariables", field("_blockchain", &AllTokenInfoVariables::blockchain));
};

template <>
struct Description<BlocksFromIntervalVariables> {
  using R = BlocksFromIntervalVariables;
  // With only blockchain set, to "x", the object is
  // {"_blockchain":"x","begin":null,"end":null,"limit":null,"offset":null}: unset bounds stay
  // visible as null.
  static constexpr auto value =
      record<R>("BlocksFromIntervalVariables", field("_blockchain", &R::blockchain), field("begin", &R::begin),
                field("end", &R::end), field("limit", &R::limit), field("offset", &R::offset));
};

template <>
struct Description<ContractVariables> {
  static constexpr auto value =
      record<ContractVariables>("ContractVariables", field("contract", &ContractVariables::contract));
};

template <>
struct Description<TokenPairVariables> {
  using R = TokenPairVariables;
  static constexpr auto value =
      record<R>("TokenPairVariables", field("token0", &R::token0), field("token1", &R::token1));
};

template <>
struct Description<ContractAtVariables> {
  using R = ContractAtVariables;
  // Same keys as ContractAtVariables' required twin below; here `at` is optional, so it may go out
  // as null.
  static constexpr auto value = record<R>("ContractAtVariables", field("contract", &R::contract), field("at", &R::at));
};

template <>
struct Description<ContractSeriesVariables> {
  using R = ContractSeriesVariables;
  static constexpr auto value =
      record<R>("ContractSeriesVariables", field("contract", &R::contract), field("begin", &R::begin),
                field("end", &R::end), field("limit", &R::limit), field("offset", &R::offset));
};

template <>
struct Description<ContractAtRequiredVariables> {
  using R = ContractAtRequiredVariables;
  // `at` is a plain string here, so null can't be sent: the caller must always supply a text.
  static constexpr auto value =
      record<R>("ContractAtRequiredVariables", field("contract", &R::contract), field("at", &R::at));
};

template <>
struct Description<IntervalVariables> {
  using R = IntervalVariables;
  static constexpr auto value = record<R>("IntervalVariables", field("begin", &R::begin), field("end", &R::end));
};

template <>
struct Description<NoVariables> {
  // No fields, yet still described, so that a query without variables takes the same path and
  // sends {}.
  static constexpr auto value = record<NoVariables>("NoVariables");
};

template <>
struct Description<MarketsSeriesVariables> {
  using R = MarketsSeriesVariables;
  // `markets` is a plain vector, so an empty one is still a list, not an absent value.
  static constexpr auto value =
      record<R>("MarketsSeriesVariables", field("markets", &R::markets), field("begin", &R::begin),
                field("end", &R::end), field("limit", &R::limit), field("offset", &R::offset));
};

template <>
struct Description<MarketSnapshotVariables> {
  using R = MarketSnapshotVariables;
  // `exclusive_upper_bound` is no optional: left untouched, it goes out as false, not null.
  static constexpr auto value =
      record<R>("MarketSnapshotVariables", field("market", &R::market),
                field("exclusive_upper_bound", &R::exclusive_upper_bound), field("at", &R::at));
};

template <>
struct Description<MarketEventVariables> {
  using R = MarketEventVariables;
  static constexpr auto value = record<R>("MarketEventVariables", field("market", &R::market),
                                          field("event_type", &R::event_type), field("at", &R::at));
};

}  // namespace kvq::serial

// These stand outside the namespaces, hence the full names.
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::TokenInfoVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::AllTokenInfoVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::BlocksFromIntervalVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::ContractVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::TokenPairVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::ContractAtVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::ContractSeriesVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::ContractAtRequiredVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::IntervalVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::NoVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::MarketsSeriesVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::MarketSnapshotVariables)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::MarketEventVariables)
