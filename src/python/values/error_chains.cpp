#include "values/error_chains.hpp"

namespace kvq::python {

ErrorChain chain_of(const std::string& text, const std::vector<std::string>& causes) {
  if (causes.empty()) return ErrorChain(text);
  ErrorChain chain(causes.back());
  for (auto cause = causes.rbegin() + 1; cause != causes.rend(); ++cause) chain.context(*cause);
  chain.context(text);
  return chain;
}

ErrorChain chain_of(const lang::LangError& error) { return chain_of(error.text(), error.causes()); }

ErrorChain chain_of(const lang::FieldParseError& error) { return chain_of(error.to_string(), error.causes()); }

}  // namespace kvq::python
