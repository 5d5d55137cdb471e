#pragma once
// The custom functions of a simulation, by name: what calls in expressions are
// resolved against when no built-in scalar function matches.
#include <string>
#include <unordered_map>

#include "kvq/lang/custom_function.hpp"

namespace kvq::lang {

using CustomFunctions = std::unordered_map<std::string, CustomFunction>;

// The function of that name declaring exactly `arity` parameters, or null.
inline const CustomFunction* find_custom_function(const CustomFunctions& functions, const std::string& name,
                                                  std::size_t arity) {
  const auto it = functions.find(name);
  return it != functions.end() && it->second.args.size() == arity ? &it->second : nullptr;
}

}  // namespace kvq::lang
