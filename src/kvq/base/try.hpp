#pragma once
// Early return from a function that returns std::expected.
//
//   auto amount = KVQ_TRY(parse_amount(text));   // the value, or the error returned
//   KVQ_TRY(check_header(r));                    // std::expected<void, E> works too
//   auto tree = KVQ_TRY_MAP(parse(text), LangError);  // error wrapped on the way out
//
// Each macro is a GNU statement expression (g++ and clang++): it evaluates its operand
// once, yields the value moved out of it, or leaves the enclosing function with
// std::unexpected(error). The enclosing function's error type must be constructible
// from the returned error (implicitly for KVQ_TRY: std::expected converts an unexpected
// of another type only then).
#include <expected>
#include <utility>

#define KVQ_TRY_CONCAT_INNER_(a, b) a##b
#define KVQ_TRY_CONCAT_(a, b) KVQ_TRY_CONCAT_INNER_(a, b)

// `result` is a fresh name per use, so nested uses do not shadow each other. It holds
// its own copy of an operand that names a variable: the caller's object is never moved from.
#define KVQ_TRY_IMPL_(result, expression, map)                           \
  ({                                                                     \
    auto result = (expression);                                          \
    if (!result) return std::unexpected(map(std::move(result).error())); \
    *std::move(result);                                                  \
  })

#define KVQ_TRY_IDENTITY_(error) error

// The value of `expression` (a std::expected), or returns its error.
#define KVQ_TRY(expression) KVQ_TRY_IMPL_(KVQ_TRY_CONCAT_(kvq_try_result_, __COUNTER__), expression, KVQ_TRY_IDENTITY_)

// As KVQ_TRY, returning map(error): `map` is a callable or an error type constructed
// from the error.
#define KVQ_TRY_MAP(expression, map) KVQ_TRY_IMPL_(KVQ_TRY_CONCAT_(kvq_try_result_, __COUNTER__), expression, map)
