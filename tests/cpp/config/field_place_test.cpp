#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kvq/config/field_place.hpp"

namespace kvq::config {
namespace {

namespace ks = kvq::serial;

// An error refused at protocols.<key>, as a reader leaves it.
ks::Error refused_key(std::string key, ks::Expectation expected) {
  return ks::Error("the reader's text").wrote(key).within_key(key).within_field("protocols", expected);
}

TEST(FieldPlace, ThePathThenWhatWasExpectedThenTheReadersText) {
  struct Case {
    ks::Error error;
    const char* text;
    std::vector<std::string_view> names = {};  // the names that exist
  };
  const Case cases[] = {
      // No path: the error is about the value itself, and its text is left alone.
      {ks::Error("missing field `common`"), "missing field `common`"},
      // A path without an expectation.
      {ks::Error("unknown field `x`").within_field("x").within_index(2).within_field("legs"),
       "env.legs[2].x: unknown field `x`"},
      // A name: its form, and the name meant among those that exist.
      {refused_key("uniswap-v3", {"the id of a factory", ks::TextShape::Name}),
       "env.protocols.\"uniswap-v3\": expected the id of a factory, a name of letters, digits and _ that does not "
       "start with a digit (did you mean `uniswap_v3`?): the reader's text",
       {"uniswap_v3", "lending"}},
      // None near it: no name is made of the text written.
      {refused_key("0x1234", {"the id of a factory", ks::TextShape::Name}),
       "env.protocols.0x1234: expected the id of a factory, a name of letters, digits and _ that does not start "
       "with a digit: the reader's text",
       {"uniswap_v3"}},
      // An address: its form, no name to suggest.
      {refused_key("0x12", {"the pool's address", ks::TextShape::Address}),
       "env.protocols.0x12: expected the pool's address, 0x and 40 hexadecimal digits: the reader's text"},
  };
  for (const Case& c : cases) EXPECT_EQ(placed(c.error, "env", c.names).text(), c.text);
}

TEST(FieldPlace, APlacedErrorKeepsItsPositionAndAnEmptyBaseStartsAtTheFirstStep) {
  const ks::Error at_line = ks::Error("invalid type", ks::Position{3, 7, 40}).within_field("seed");
  EXPECT_EQ(placed(at_line).text(), "seed: invalid type at line 3 column 7");
  EXPECT_EQ(field_place(ks::Error("x").within_index(0)), "[0]");
  EXPECT_FALSE(field_place(ks::Error("x"), "common"));
}

}  // namespace
}  // namespace kvq::config
