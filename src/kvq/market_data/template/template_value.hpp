#pragma once
// What a template expression evaluates to: a value of the context (JSON-like), an
// SQL fragment that our own code built and vouches for (`safe`), or undefined.
#include <string>
#include <string_view>

#include "kvq/serial/value.hpp"

namespace kvq::market_data {

struct TemplateValue {
  serial::Value value;
  bool defined = true;
  // Inserted verbatim even when the engine escapes text (a quoted identifier, an
  // address list that a filter checked).
  bool safe = false;

  static TemplateValue undefined() { return TemplateValue{serial::Value(), false, false}; }
  static TemplateValue of(serial::Value v) { return TemplateValue{std::move(v), true, false}; }
  static TemplateValue sql_fragment(std::string_view text) {
    return TemplateValue{serial::Value::text(text), true, true};
  }
};

// The text a value prints as, the way the reference engine prints Python objects:
// True/False/None, 1.0 and 1e+16 for floats, ['a', 1] and {'k': 'v'} for lists and maps.
std::string template_text(const serial::Value& v);

// Python's truth of a value: false for null, false, zero, "" and empty containers.
bool template_truth(const serial::Value& v);

// Python's == between two values (1 == 1.0 == True; a text never equals a number).
bool template_equal(const serial::Value& a, const serial::Value& b);

}  // namespace kvq::market_data
