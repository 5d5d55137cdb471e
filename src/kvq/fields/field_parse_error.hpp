#pragma once
// The error of a failed field parse: one typed error of a known kind (an unknown
// field name, an option error, a token or address error ...), optionally wrapped
// in context texts such as "Error in option pair:". Its plain text is the
// outermost message; the wrapped messages are its causes.
#include <concepts>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kvq::fields {

template <class E>
concept PrintableError = std::copy_constructible<E> && requires(const E& e) {
  { e.to_string() } -> std::convertible_to<std::string>;
};

class FieldParseError {
 public:
  template <class E>
    requires(!std::same_as<E, FieldParseError> && PrintableError<E>)
  FieldParseError(E error) : kind_(std::make_shared<const Model<E>>(std::move(error))) {}

  // Wraps the error in an outer message; the previous outermost becomes a cause.
  FieldParseError context(std::string outer) && {
    contexts_.insert(contexts_.begin(), std::move(outer));
    return std::move(*this);
  }

  std::string to_string() const { return contexts_.empty() ? kind_->text() : contexts_.front(); }
  // Every message below the outermost, outermost first.
  std::vector<std::string> causes() const;
  // The outermost message followed by ": " and each cause in turn.
  std::string alternate() const;

  template <class E>
  const E* downcast() const noexcept {
    return kind_->type() == typeid(E) ? &static_cast<const Model<E>&>(*kind_).error : nullptr;
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual std::string text() const = 0;
    virtual const std::type_info& type() const noexcept = 0;
  };
  template <class E>
  struct Model final : Concept {
    explicit Model(E e) : error(std::move(e)) {}
    std::string text() const override { return error.to_string(); }
    const std::type_info& type() const noexcept override { return typeid(E); }
    E error;
  };

  std::shared_ptr<const Concept> kind_;
  std::vector<std::string> contexts_;  // outermost first
};

}  // namespace kvq::fields
