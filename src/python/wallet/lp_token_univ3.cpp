/*
 * Binds a liquidity position token to Python as a value object with a constructor, properties,
 * comparison, repr and pickling. Construction starts from a default token and fills it through the
 * table of named setters. Big integers pass through conversion functions, while texts, ticks and
 * floats are bound as plain members. For pickling, the state is written as MessagePack bytes and
 * later restored into a token created without arguments.
 */
#include "wallet/lp_token_univ3.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "kvq/wallet/wallet_codec.hpp"
#include "values/pickled_state.hpp"
#include "values/py_big_int.hpp"
#include "values/record_constructor.hpp"

namespace kvq::python {

using wallet::BigInt;
using wallet::LPTokenUniv3;

constinit py::ClassDecl<LPTokenUniv3> lp_token_univ3_class{
    {.name = "LPTokenUniv3", .module = "kvq_sdk", .text_signature = "(*args, **kwargs)"}};

py::Ref wrap_lp_token(LPTokenUniv3 token) { return py::wrap(lp_token_univ3_class, std::move(token)); }

// The borrow is a temporary that lasts until the end of the statement, so the copy is complete
// before it is given up.
LPTokenUniv3 extract_lp_token(PyObject* object) { return *py::instance_of(lp_token_univ3_class, object)->borrow(); }

namespace {

// The setters take the member as a template argument so that every instance has the same plain
// signature. That lets fields of different types share one constructor table.
template <auto Member>
void set_text(LPTokenUniv3& token, PyObject* value) {
  token.*Member = py::from_python<std::string>(value);
}
template <auto Member>
void set_tick(LPTokenUniv3& token, PyObject* value) {
  // Ticks may be negative and are read as signed 32-bit integers, unlike the amounts, which are
  // read as big integers.
  token.*Member = py::from_python<std::int32_t>(value);
}
template <auto Member>
void set_amount(LPTokenUniv3& token, PyObject* value) {
  token.*Member = big_uint_from_py(value);
}
template <auto Member>
void set_float(LPTokenUniv3& token, PyObject* value) {
  token.*Member = py::from_python<double>(value);
}

// The order of the entries is the order of the constructor's positional arguments, and the names
// are its keywords. Moving an entry changes what existing positional calls mean, and two
// neighbours of the same type would swap without an error.
constexpr std::array<ConstructorField<LPTokenUniv3>, 9> kFields{{
    {"token_id", &set_text<&LPTokenUniv3::token_id>},
    {"tick_lower", &set_tick<&LPTokenUniv3::tick_lower>},
    {"tick_upper", &set_tick<&LPTokenUniv3::tick_upper>},
    {"liquidity", &set_amount<&LPTokenUniv3::liquidity>},
    {"pool_name", &set_text<&LPTokenUniv3::pool_name>},
    {"fee_growth_inside_0_last_x128", &set_float<&LPTokenUniv3::fee_growth_inside_0_last_x128>},
    {"fee_growth_inside_1_last_x128", &set_float<&LPTokenUniv3::fee_growth_inside_1_last_x128>},
    {"tokens_owed_0", &set_amount<&LPTokenUniv3::tokens_owed_0>},
    {"tokens_owed_1", &set_amount<&LPTokenUniv3::tokens_owed_1>},
}};

// Without arguments: empty texts and zeros. Unpickling and copying create the token
// so before they restore its state, so this form is what makes them work.
PyObject* lp_token_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guarded_object([&] {
    LPTokenUniv3 token;
    read_constructor_arguments(token, args, kwargs, kFields,
                               "LPTokenUniv3 requires either 9 positional arguments or keyword arguments");
    // Builds on the type Python passed in, not on the declared class, as `tp_new` is expected to
    // do. The token is filled first, so an argument that fails to convert leaves no half-made
    // object.
    return py::construct_instance(type, std::move(token));
  });
}

PyObject* lp_token_repr(PyObject* self) {
  return py::guarded_object([&] {
    auto token = py::instance_of(lp_token_univ3_class, self)->borrow();
    // Shows five of the nine fields, with texts unquoted, so two unequal tokens can print alike.
    // An example is `LPTokenUniv3(token_id=7, pool_name=p, tick_lower=-60, tick_upper=60,
    // liquidity=1000)`.
    return py::to_py(fmt::format("LPTokenUniv3(token_id={}, pool_name={}, tick_lower={}, tick_upper={}, liquidity={})",
                                 token->token_id, token->pool_name, token->tick_lower, token->tick_upper,
                                 token->liquidity.str()));
  });
}

// Only == and != between two tokens; anything else is left to the interpreter
// (identity for other objects, TypeError for ordering).
PyObject* lp_token_compare(PyObject* self, PyObject* other, int op) {
  return py::guarded_object([&] {
    PyTypeObject* type = py::type_object(lp_token_univ3_class);
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(self, type) || !PyObject_TypeCheck(other, type))
      return py::Ref::borrow(Py_NotImplemented);
    // Comparing a token with itself borrows the same object twice, which works because both
    // borrows are shared ones.
    const bool equal = *py::instance_of(lp_token_univ3_class, self)->borrow() ==
                       *py::instance_of(lp_token_univ3_class, other)->borrow();
    // One expression serves both operators: for `==` it yields `equal`, for `!=` its opposite. Two
    // equal tokens under `!=` give true == false, hence False.
    return py::to_py_bool(equal == (op == Py_EQ));
  });
}

template <auto Member>
py::Ref get_amount(const LPTokenUniv3& token) {
  return big_int_to_py(token.*Member);
}
template <auto Member>
void put_amount(LPTokenUniv3& token, PyObject* value) {
  // Names the argument "value" for conversion errors, as the caller is assigning a property. The
  // member is assigned after the conversion, so a failed one leaves the old amount in place.
  token.*Member = py::convert_argument("value", [&] { return big_uint_from_py(value); });
}

py::Ref get_state(const LPTokenUniv3& token) {
  // The fields are written by position, without names, so their order in the record is part of the
  // pickle format, and changing it affects states already stored.
  return state_bytes(wallet::to_msgpack(token, serial::RecordForm::FieldArray));
}

void set_state(LPTokenUniv3& token, PyObject* state) { restore_state(token, state, &wallet::lp_token_from_msgpack); }

using T = LPTokenUniv3;

// Properties given a second accessor can be assigned: liquidity, the fee growths and the owed
// amounts. The id, the ticks and the pool name have a getter alone.
auto lp_token_block = py::block<lp_token_univ3_class>(
    py::type_slot(Py_tp_new, &lp_token_new), py::type_slot(Py_tp_repr, &lp_token_repr),
    py::type_slot(Py_tp_richcompare, &lp_token_compare), py::property<"token_id", &T::token_id>(),
    py::property<"tick_lower", &T::tick_lower>(), py::property<"tick_upper", &T::tick_upper>(),
    py::property<"liquidity", &get_amount<&T::liquidity>, &put_amount<&T::liquidity>>(),
    py::property<"pool_name", &T::pool_name>(),
    py::property<"fee_growth_inside_0_last_x128", &T::fee_growth_inside_0_last_x128,
                 &T::fee_growth_inside_0_last_x128>(),
    py::property<"fee_growth_inside_1_last_x128", &T::fee_growth_inside_1_last_x128,
                 &T::fee_growth_inside_1_last_x128>(),
    py::property<"tokens_owed_0", &get_amount<&T::tokens_owed_0>, &put_amount<&T::tokens_owed_0>>(),
    py::property<"tokens_owed_1", &get_amount<&T::tokens_owed_1>, &put_amount<&T::tokens_owed_1>>(),
    py::method<"__getstate__", &get_state>(), py::method<"__setstate__", &set_state, "state">());

}  // namespace
}  // namespace kvq::python
