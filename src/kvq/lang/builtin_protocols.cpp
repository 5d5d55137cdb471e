/*
 * Registers built-in protocol configurations in the given parameters. Each public function picks a
 * parser configuration and a name and passes its tokens to add_builtin, which hands them on to
 * add_protocol_config.
 */
#include "kvq/lang/builtin_protocols.hpp"

#include "kvq/fields/builtin_parser_configs.hpp"

namespace kvq::lang {

namespace {

serial::Value token_list(std::span<const std::string_view> tokens) {
  serial::Value list = serial::Value::array();
  list.reserve(tokens.size());
  for (const std::string_view token : tokens) list.push(serial::Value::text(std::string(token)));
  return list;
}

std::expected<void, LangError> add_builtin(Parameters& parameters,
                                           const std::expected<fields::ProtocolParserConfig, ErrorChain>& config,
                                           std::string_view name, std::span<const std::string_view> tokens) {
  // A configuration that failed to load ends here, before the parameters are touched.
  if (!config) return std::unexpected(LangError(config.error()));
  // The array has one entry, the whole token list, so two tokens make one value holding two texts
  // and not two values.
  const serial::Value values[] = {token_list(tokens)};
  return parameters.add_protocol_config(*config, name, values);
}

}  // namespace

std::expected<void, LangError> add_uniswap_v3_protocol(Parameters& parameters, std::string_view name,
                                                       std::string_view token0, std::string_view token1) {
  const std::string_view tokens[] = {token0, token1};
  return add_builtin(parameters, fields::uniswap_v3_parser_config(), name, tokens);
}

std::expected<void, LangError> add_compound_v2_protocol(Parameters& parameters, std::span<const std::string> tokens) {
  // The views borrow the caller's strings, and token_list copies the text out of them.
  std::vector<std::string_view> views(tokens.begin(), tokens.end());
  return add_builtin(parameters, fields::compound_v2_parser_config(), "compound_v2", views);
}

}  // namespace kvq::lang
