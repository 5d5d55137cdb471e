#pragma once
// The one error value of the expression language. It holds either a message, or
// a typed error the caller can recover by its type (a ContextualFieldParseError,
// the grammar's syntax error, an unknown metric function); its text is the message or the typed error's
// own text, and its causes follow the typed error's source.
#include <string>
#include <variant>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/grammar.hpp"
#include "kvq/lang/field_parse_error.hpp"

namespace kvq::lang {

// An aggregation named a function the metric table lacks.
struct UnknownMetricFunction {
  std::string name;
};

class LangError {
 public:
  // A fixed or formatted message, with the reasons beneath it, outermost first.
  explicit LangError(std::string message, std::vector<std::string> causes = {});
  LangError(ContextualFieldParseError error);
  LangError(core::GrammarError error);
  // "Undefined metric function '{}'" with the name.
  LangError(UnknownMetricFunction unknown, std::string message);
  // The grammar's error shown as `text`: what to write instead, then its own text.
  LangError(core::GrammarError error, std::string text);
  // The chain's outermost message, with the rest as its causes.
  explicit LangError(const ErrorChain& chain);

  const std::string& text() const noexcept { return text_; }
  const std::vector<std::string>& causes() const noexcept { return causes_; }

  // The typed error, when the value holds one of type T.
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&typed_);
  }

 private:
  std::variant<std::monostate, ContextualFieldParseError, core::GrammarError, UnknownMetricFunction> typed_;
  std::string text_;
  std::vector<std::string> causes_;
};

}  // namespace kvq::lang
