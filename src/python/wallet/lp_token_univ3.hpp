#pragma once
// LPTokenUniv3: a Uniswap v3 position token as Python code sees it, always a copy of
// a wallet's token. Liquidity and owed amounts are ints of any size; two tokens are
// equal when all nine fields are (a NaN fee growth never is); tokens are unhashable
// and pickle through their MessagePack form.
#include "bind/instance.hpp"
#include "kvq/wallet/lp_token_univ3.hpp"

namespace kvq::python {

extern py::ClassDecl<wallet::LPTokenUniv3> lp_token_univ3_class;

// A new LPTokenUniv3 object holding `token`.
py::Ref wrap_lp_token(wallet::LPTokenUniv3 token);

// A copy of an LPTokenUniv3 object's token, read under a shared borrow. TypeError
// "'{}' object cannot be converted to 'LPTokenUniv3'" for any other object.
wallet::LPTokenUniv3 extract_lp_token(PyObject* object);

}  // namespace kvq::python
