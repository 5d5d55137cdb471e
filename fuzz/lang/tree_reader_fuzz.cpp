// Any JSON text read as a custom function and as a condition tree: no crash;
// reading the text in one pass and reading it held back in the model agree;
// whatever is accepted writes a text that reads back to an equal value and
// writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"

using namespace kvq;

namespace {
template <class T>
void check(std::string_view text) {
  auto value = serial::from_json<T>(text);
  if (auto held = serial::read_json(text)) {
    auto again = serial::from_value<T>(*held);
    if (again.has_value() != value.has_value() || (value && !(*again == *value))) std::abort();
  }
  if (!value) {
    if (value.error().text().empty()) std::abort();
    return;
  }
  auto json = serial::to_json(*value);
  if (!json) std::abort();
  auto back = serial::from_json<T>(*json);
  if (!back || !(*back == *value) || *serial::to_json(*back) != *json) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<lang::CustomFunction>(text);
  check<lang::BoolExpr>(text);
  check<lang::NumExpr>(text);
  return 0;
}
