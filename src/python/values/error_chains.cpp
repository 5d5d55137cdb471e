#include "values/error_chains.hpp"

namespace kvq::python {

ErrorChain chain_of(const std::string& text, const std::vector<std::string>& causes) {
  std::vector<std::string> messages;
  messages.reserve(causes.size() + 1);
  messages.push_back(text);
  messages.insert(messages.end(), causes.begin(), causes.end());
  return ErrorChain::from_messages(std::move(messages));
}

ErrorChain chain_of(const lang::LangError& error) { return chain_of(error.text(), error.causes()); }

ErrorChain chain_of(const lang::FieldParseError& error) { return chain_of(error.to_string(), error.causes()); }

}  // namespace kvq::python
