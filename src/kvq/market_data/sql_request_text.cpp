/*
 * Builds the text by appending in order, adding the ";" separator only after a non-empty setup.
 */
#include "kvq/market_data/sql_request_text.hpp"

namespace kvq::market_data {

std::string sql_request_text(std::string_view query_name, const SqlText& sql) {
  std::string text(query_name);
  text += " request =\n";
  if (!sql.setup.empty()) {
    text += sql.setup;
    text += ";\n";
  }
  text += sql.statement;
  text += '\n';
  return text;
}

}  // namespace kvq::market_data
