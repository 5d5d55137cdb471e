/*
 * Copies a language error's messages into one list, sized beforehand, and moves that list into the
 * chain.
 */
#include "values/error_chains.hpp"

namespace kvq::python {

ErrorChain chain_of(const lang::LangError& error) {
  std::vector<std::string> messages;
  messages.reserve(error.causes().size() + 1);
  messages.push_back(error.text());
  messages.insert(messages.end(), error.causes().begin(), error.causes().end());
  return ErrorChain::from_messages(std::move(messages));
}

}  // namespace kvq::python
