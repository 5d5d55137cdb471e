/*
 * Forwards to kvq::debug_quote; the explicit qualifier keeps the function from calling itself.
 */
#include "kvq/core/debug_text.hpp"

#include "kvq/base/debug_quote.hpp"

namespace kvq::core {

std::string debug_quote(std::string_view text) { return kvq::debug_quote(text); }

}  // namespace kvq::core
