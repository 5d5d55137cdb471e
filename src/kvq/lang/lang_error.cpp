/*
 * Fixes the text and causes at construction, whichever kind of error comes in, and keeps a typed
 * error beside them for get to hand back.
 */
#include "kvq/lang/lang_error.hpp"

namespace kvq::lang {

LangError::LangError(std::string message, std::vector<std::string> causes)
    : text_(std::move(message)), causes_(std::move(causes)) {}

// The context travels inside the typed error, so its causes are the field error's.
LangError::LangError(ContextualFieldParseError error) : text_(error.to_string()), causes_(error.error.causes()) {
  // Assigned in the body because typed_ is declared first: an initialiser would move the error
  // away before text_ and causes_ had read it.
  typed_ = std::move(error);
}

// The chain must hold at least one message; a single one leaves the causes empty.
LangError::LangError(const ErrorChain& chain)
    : text_(chain.messages().front()), causes_(chain.messages().begin() + 1, chain.messages().end()) {}

LangError::LangError(core::GrammarError error) : text_(error.to_string()) { typed_ = std::move(error); }

LangError::LangError(UnknownMetricFunction unknown, std::string message) : text_(std::move(message)) {
  typed_ = std::move(unknown);
}

LangError::LangError(core::GrammarError error, std::string text) : text_(std::move(text)) { typed_ = std::move(error); }

}  // namespace kvq::lang
