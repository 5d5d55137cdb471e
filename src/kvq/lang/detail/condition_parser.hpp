#pragma once
// The recursive-descent parser behind grammar::condition (internal to the
// language). Every rule is an ordered choice that restores the position after a
// failed alternative; failed tokens and named rules record their labels with the
// toolkit, which keeps those of the furthest position. The structure rules live
// in grammar.cpp, the names in grammar_names.cpp, bounds and numbers in
// grammar_literals.cpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq/core/grammar.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang::grammar {

// An infix operator's token, the number of the variant it builds, and its own
// number among all infix operators (below 16).
struct InfixOperator {
  std::string_view token;
  std::size_t variant;
  std::uint8_t id;
};

class ConditionParser {
 public:
  explicit ConditionParser(std::string_view text);

  std::expected<BoolExpr, LangError> run();

 private:
  // A node with the number of levels its document form nests.
  template <class T>
  struct Parsed {
    T node;
    std::uint32_t depth;
  };
  using Num = Parsed<NumExpr>;
  using Bool = Parsed<BoolExpr>;

  // Ends the whole parse with an error value instead of a syntax error.
  struct Abort {
    LangError error;
  };
  [[noreturn]] static void abort(LangError error) { throw Abort{std::move(error)}; }

  // Bounds the recursion of the nested rules, whatever trees they build.
  class NestingGuard {
   public:
    explicit NestingGuard(ConditionParser& parser);
    ~NestingGuard() { --parser_.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    ConditionParser& parser_;
  };

  template <class T>
  static Parsed<T> checked(T node, std::uint32_t depth);

  // Structure (grammar.cpp).
  std::optional<Bool> bool_expr(int min_level);
  template <class T>
  bool infix(Parsed<T>& left, std::span<const InfixOperator> operators, int right_level,
             std::optional<Parsed<T>> (ConditionParser::*operand)(int), T (*make)(std::size_t, T, T));
  std::optional<Bool> bool_atom();
  std::optional<Bool> comparison();
  std::optional<Num> expression();
  std::optional<Num> num_expr(int min_level);
  std::optional<Num> num_atom();
  std::optional<Num> aggregation();
  std::optional<Num> call();
  void whitespace();

  // Names (grammar_names.cpp).
  std::optional<std::string_view> identifier();
  std::optional<core::RawIdentifier> composed_identifier();
  std::size_t name_components();
  bool name_component();
  void option_block(core::RawIdentifier& id);
  bool option(std::vector<std::pair<core::OptionName, core::OptionValue>>& options);
  std::optional<std::string_view> option_value();
  bool labelled_literal(std::string_view token, std::string_view label);

  // Bounds and numbers (grammar_literals.cpp).
  std::optional<BoundExpr> bound();
  std::optional<std::int64_t> integer(bool of_a_number);
  bool relative_integer(bool of_a_number);
  std::optional<decimal::Decimal> float_literal();

  core::GrammarParser p_;
  int nesting_ = 0;
  // Per position, the operators whose right operand already failed there.
  std::vector<std::uint16_t> failed_infix_;
};

}  // namespace kvq::lang::grammar
