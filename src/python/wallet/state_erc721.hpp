#pragma once
// StateERC721: names one ERC-721 position token and its pool; a plain record for
// Python code, which may derive from it. The engine neither makes nor reads it.
#include <string>

#include "bind/instance.hpp"

namespace kvq::python {

struct StateERC721Value {
  std::string token_id;
  std::string pool_name;
};

extern py::ClassDecl<StateERC721Value> state_erc721_class;

}  // namespace kvq::python
