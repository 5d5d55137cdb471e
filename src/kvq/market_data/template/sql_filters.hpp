#pragma once
// Template filters offered to SQL templates.
#include <expected>
#include <string>

#include "kvq/market_data/template/template_engine.hpp"

namespace kvq::market_data {

// A list of addresses as an SQL comparison: "= '0x…'" for one, "in ('0x…','0x…')" for
// more. Leading "0x" prefixes are dropped and written back once; every text element
// must then be 40 hexadecimal digits (their case is kept), so nothing else reaches the
// SQL. Elements that are not text are skipped.
std::expected<TemplateValue, std::string> match_address_list(const TemplateValue& value, FilterArguments arguments);

}  // namespace kvq::market_data
