/*
 * Checks how ErrorChain::of turns an error into messages, outermost first, for three shapes of
 * type: one with only a message, one that also lists its causes, and one that builds its chain
 * itself.
 */
#include "kvq/base/error_chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvq {
namespace {

struct Plain {
  std::string to_string() const { return "plain failure"; }
};
struct WithCauses {
  std::string to_string() const { return "outer"; }
  std::vector<std::string> causes() const { return {"middle", "root"}; }
};
// Has both members on purpose: "not this" must stay out of the result, which shows that to_chain
// takes precedence.
struct MakesItsChain {
  std::string to_string() const { return "not this"; }
  ErrorChain to_chain() const { return ErrorChain("root").context("own chain"); }
};

// Whatever an error holds beneath its message stays a link of its own.
TEST(ErrorChain, AnotherErrorKeepsItsCausesAsLinks) {
  using Messages = std::vector<std::string>;
  EXPECT_EQ(ErrorChain::of(Plain{}).messages(), Messages{"plain failure"});
  EXPECT_EQ(ErrorChain::of(WithCauses{}).messages(), (Messages{"outer", "middle", "root"}));
  EXPECT_EQ(ErrorChain::of(WithCauses{}).to_string(), "outer: middle: root");
  EXPECT_EQ(ErrorChain::of(MakesItsChain{}).messages(), (Messages{"own chain", "root"}));
}

}  // namespace
}  // namespace kvq
