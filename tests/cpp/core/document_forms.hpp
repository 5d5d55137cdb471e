#pragma once
// Helpers for tests of a type's document form: its JSON text as written, and the
// message a document it refuses is reported with.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kvq/serial/io.hpp"

namespace kvq::test {

template <class T>
std::string json_error(std::string_view json) {
  auto r = serial::from_json<T>(json);
  EXPECT_FALSE(r.has_value()) << json;
  return r ? "" : r.error().message();
}

template <class T>
std::string write_json(const T& x, serial::RecordForm form = serial::RecordForm::FieldMap) {
  return serial::to_json(x, serial::JsonStyle::Compact, serial::WriteContext{form}).value();
}

}  // namespace kvq::test
