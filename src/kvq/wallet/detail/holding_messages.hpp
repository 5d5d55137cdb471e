#pragma once
// The debug messages of a protocol's changes to a holding, shared by the single
// changes (`collect_to_wallet`, `set_value`) and the runs of them (`HoldingEntry`).
#include "kvq/wallet/wallet.hpp"

namespace kvq::wallet::detail {

void log_collected(const TokenSymbol& token, const Decimal& amount, const ActionName& action_name);
void log_set(const TokenSymbol& token, const Decimal& value);

}  // namespace kvq::wallet::detail
