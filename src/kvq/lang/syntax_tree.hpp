#pragma once
// The one tree model of the expression language: conditions (`BoolExpr`), numeric
// expressions (`NumExpr`), the series operand of aggregations (`VecExpr`), names
// (`Identifier`) and aggregation windows. The order of each variant list is the
// order in which variants are numbered and named in the document form.
//
// As parsed, every identifier is `Unchecked`; the checking pass binds them to
// fields or local variables in place.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kvq/core/raw_identifier.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/box.hpp"

namespace kvq::lang {

// Literals compare by their stored digits and scale (1.50 is not 1.5), so a tree
// read back equals the tree written.
inline bool same_decimal(const decimal::Decimal& a, const decimal::Decimal& b) noexcept { return a.identical(b); }

struct Identifier {
  struct Unchecked {
    core::RawIdentifier raw;
    friend bool operator==(const Unchecked&, const Unchecked&) = default;
  };
  struct Field {
    fields::SimulationField field;
    friend bool operator==(const Field&, const Field&) = default;
  };
  struct Local {
    std::string name;
    friend bool operator==(const Local&, const Local&) = default;
  };
  std::variant<Unchecked, Field, Local> value;
  friend bool operator==(const Identifier&, const Identifier&) = default;
};

// A duration: a signed count of one unit.
struct TimeExpr {
  enum class Unit : std::uint8_t { Weeks, Days, Hours, Minutes };
  Unit unit = Unit::Days;
  std::int64_t count = 0;
  friend bool operator==(const TimeExpr&, const TimeExpr&) = default;
};

// One end of an aggregation window.
struct BoundExpr {
  struct LastUpdate {
    friend bool operator==(const LastUpdate&, const LastUpdate&) = default;
  };
  struct CurrentTime {
    friend bool operator==(const CurrentTime&, const CurrentTime&) = default;
  };
  struct DelayedCurrentTime {
    TimeExpr delay;
    friend bool operator==(const DelayedCurrentTime&, const DelayedCurrentTime&) = default;
  };
  struct ExactTime {
    decimal::Decimal time;
    friend bool operator==(const ExactTime& a, const ExactTime& b) { return same_decimal(a.time, b.time); }
  };
  std::variant<LastUpdate, CurrentTime, DelayedCurrentTime, ExactTime> value;
  friend bool operator==(const BoundExpr&, const BoundExpr&) = default;
};

struct Window {
  BoundExpr begin;
  BoundExpr end;
  friend bool operator==(const Window&, const Window&) = default;
};

struct VecExpr {
  struct Identifier {
    lang::Identifier id;
    friend bool operator==(const Identifier&, const Identifier&) = default;
  };
  // An element-wise function applied to the history of the named field.
  struct Call1 {
    std::string name;
    lang::Identifier id;
    friend bool operator==(const Call1&, const Call1&) = default;
  };
  std::variant<Identifier, Call1> node;
  friend bool operator==(const VecExpr&, const VecExpr&) = default;
};

struct NumExpr {
  struct Literal {
    decimal::Decimal value;  // absent: an undefined number
    friend bool operator==(const Literal& a, const Literal& b) { return same_decimal(a.value, b.value); }
  };
  struct Identifier {
    lang::Identifier id;
    friend bool operator==(const Identifier&, const Identifier&) = default;
  };
  // Add, Sub, Mul, Div and Pow share one shape; the index tells them apart.
  template <std::size_t Index>
  struct Binary {
    Box<NumExpr> left;
    Box<NumExpr> right;
    friend bool operator==(const Binary&, const Binary&) = default;
  };
  using Add = Binary<2>;
  using Sub = Binary<3>;
  using Mul = Binary<4>;
  using Div = Binary<5>;
  using Pow = Binary<6>;
  // A custom or built-in scalar function, looked up by name and number of arguments.
  struct Call {
    std::string name;
    std::vector<NumExpr> args;
    friend bool operator==(const Call&, const Call&) = default;
  };
  // A time-series function applied to a field's history over a window.
  struct Aggregation {
    std::string name;
    VecExpr series;
    Window window;
    friend bool operator==(const Aggregation&, const Aggregation&) = default;
  };
  std::variant<Literal, Identifier, Add, Sub, Mul, Div, Pow, Call, Aggregation> node;
  friend bool operator==(const NumExpr&, const NumExpr&) = default;
};

struct BoolExpr {
  // Eq, Ne, Lt, Le, Gt and Ge share one shape; the index tells them apart.
  template <std::size_t Index>
  struct Compare {
    Box<NumExpr> left;
    Box<NumExpr> right;
    friend bool operator==(const Compare&, const Compare&) = default;
  };
  using Eq = Compare<0>;
  using Ne = Compare<1>;
  using Lt = Compare<2>;
  using Le = Compare<3>;
  using Gt = Compare<4>;
  using Ge = Compare<5>;
  template <std::size_t Index>
  struct Logic {
    Box<BoolExpr> left;
    Box<BoolExpr> right;
    friend bool operator==(const Logic&, const Logic&) = default;
  };
  using And = Logic<6>;
  using Or = Logic<7>;
  struct Not {
    Box<BoolExpr> operand;
    friend bool operator==(const Not&, const Not&) = default;
  };
  struct Literal {
    bool value;
    friend bool operator==(const Literal&, const Literal&) = default;
  };
  std::variant<Eq, Ne, Lt, Le, Gt, Ge, And, Or, Not, Literal> node;
  friend bool operator==(const BoolExpr&, const BoolExpr&) = default;
};

}  // namespace kvq::lang
