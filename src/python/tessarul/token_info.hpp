#pragma once
// TokenInfo: one ERC-20 token as the provider's token_info answers it (also the
// Python form of a token's information elsewhere).
#include <cstdint>
#include <string>

#include "bind/instance.hpp"
#include "kvq/market_data/queries/token_info/token_info_row.hpp"

namespace kvq::python {

struct TokenInfoRecord {
  std::string address;  // "0x" and 40 lower-case digits
  std::string name;     // empty when the row has none
  std::string symbol;   // likewise
  std::uint8_t decimals = 0;
  bool verified = false;
};

extern py::ClassDecl<TokenInfoRecord> token_info_class;

TokenInfoRecord token_info_record(const market_data::TokenInfo& row);

}  // namespace kvq::python
