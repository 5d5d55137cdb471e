// Any text through the condition grammar: no crash, hang or unbounded recursion;
// a syntax error points inside the text and names what was expected; an accepted
// condition is written and read back equal inside as many levels as a saved
// simulator puts around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kvq/lang/detail/tree_depth.hpp"
#include "kvq/lang/grammar.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/utf8.hpp"

using namespace kvq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = lang::grammar::condition(text);
  if (!tree) {
    if (const auto* syntax = tree.error().get<core::GrammarError>())
      if (syntax->location.offset > text.size() || syntax->expected.empty()) std::abort();
    if (tree.error().text().empty()) std::abort();
    return 0;
  }
  // Documents hold UTF-8 only; a condition from one always is.
  if (serial::utf8_error(text)) return 0;
  auto json = serial::to_json(*tree);
  if (!json) std::abort();
  std::string saved = *json;
  for (std::uint32_t level = 0; level < lang::kLevelsAroundCondition; ++level) saved = "[" + saved + "]";
  auto outer = serial::read_json(saved);
  if (!outer) std::abort();
  const serial::Value* inner = &*outer;
  while (inner->is_array()) inner = &inner->items()[0];
  auto back = serial::from_value<lang::BoolExpr>(*inner);
  if (!back || !(*back == *tree)) std::abort();
  return 0;
}
