/*
 * Exercises an ordered list of token symbols whose positions serve as token ids, from building it
 * through lookup to its JSON and MessagePack forms. The helper `of` builds a list through
 * add_texts and `texts` reads one back as plain strings, so tests can compare whole lists with
 * their order. Failures are mostly compared by exact message, so rewording an error breaks these
 * tests. The document tests also pin that reading keeps repeated symbols, which add_texts drops.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/fields/whitelist.hpp"
#include "kvq/fields/whitelist_codec.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::core::TokenSymbol;
using namespace kvq::fields;

// A refused text is a non-fatal test failure here. Since add_texts adds nothing when it fails, the
// caller would then go on with an empty list.
Whitelist of(std::vector<std::string_view> texts) {
  Whitelist w;
  EXPECT_TRUE(w.add_texts(texts));
  return w;
}

// The strings are copies, so the result can outlive the list.
std::vector<std::string> texts(const Whitelist& w) {
  std::vector<std::string> out;
  for (const TokenSymbol& s : w.symbols()) out.emplace_back(s.as_str());
  return out;
}

using Texts = std::vector<std::string>;

TEST(Whitelist, PositionsFollowFirstAdditionAndNeverMove) {
  // The second "A" is dropped, which leaves A at position 0 and B at 1.
  Whitelist w = of({"A", "B", "A"});
  EXPECT_EQ(texts(w), (Texts{"A", "B"}));
  // B is already present, so just C and a are appended, at positions 2 and 3.
  ASSERT_TRUE(w.add_texts(std::vector<std::string_view>{"B", "C", "a"}));
  EXPECT_EQ(texts(w), (Texts{"A", "B", "C", "a"}));  // letter case makes a different symbol
  EXPECT_EQ(*w.parse_token_id("A"), WhitelistIndex{0});
  EXPECT_EQ(*w.parse_token_id("C"), WhitelistIndex{2});

  // from_symbols drops repeats the same way: D, A, D gives D at 0 and A at 1.
  const auto symbols = std::vector{*TokenSymbol::create("D"), *TokenSymbol::create("A"), *TokenSymbol::create("D")};
  EXPECT_EQ(texts(Whitelist::from_symbols(symbols)), (Texts{"D", "A"}));
}

TEST(Whitelist, AddTextsIsAllOrNothing) {
  Whitelist w = of({"A"});
  // B and C are good texts, but two bad ones stand among them, so neither B nor C may be kept.
  auto added = w.add_texts(std::vector<std::string_view>{"B", "X/Y", "C", ""});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().to_string(), TokenSymbol::create("X/Y").error().to_string());  // the first bad text
  EXPECT_EQ(texts(w), (Texts{"A"}));
  // A symbol with a `"` would render names that do not parse back: refused with
  // the text an option value gets.
  auto quoted = w.add_texts(std::vector<std::string_view>{"B", "A\"B"});
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().to_string(),
            "option value \"A\\\"B\" holds a double quote, which no field name can carry\n");
  // B came before the refused text and still must not remain in the list.
  EXPECT_EQ(texts(w), (Texts{"A"}));
}

TEST(Whitelist, LookupErrors) {
  const Whitelist empty;
  const Whitelist ab = of({"A", "B"});
  struct Case {
    // Points at one of the two lists above, which therefore must outlive the table.
    const Whitelist* w;
    std::string text;
    bool pair;
    std::string error;  // empty: succeeds
  };
  // A pair is split at its first slash: "A/B/C" has base A and fails on the quote "B/C". Without a
  // slash the pair itself is invalid, while "A/" has an empty quote and fails as an empty symbol
  // does.
  const std::vector<Case> cases = {
      {&empty, "A", false, "Symbol A is not allowed here"},
      {&empty, "A/B", true, "Symbol A is not allowed here"},
      {&ab, "a", false, "Symbol a is not allowed here"},
      {&ab, "X/Y", true, "Symbol X is not allowed here"},  // the base is named first
      {&ab, "A/Y", true, "Symbol Y is not allowed here"},
      {&ab, "A/A", true, "Tokens in token pair A/A cannot be the same"},
      {&ab, "AB", true, "AB is not a valid token pair"},
      {&ab, "A/", true, TokenSymbol::create("").error().to_string()},
      {&ab, "", false, TokenSymbol::create("").error().to_string()},
      {&ab, "A/B/C", true, TokenSymbol::create("B/C").error().to_string()},
      {&ab, "B/A", true, ""},
      {&ab, "B", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Stays empty on success, so one comparison below serves both outcomes.
    std::string error;
    if (c.pair) {
      auto r = c.w->parse_token_id_pair(c.text);
      if (!r) error = r.error().to_string();
    } else {
      auto r = c.w->parse_token_id(c.text);
      if (!r) error = r.error().to_string();
    }
    EXPECT_EQ(error, c.error);
  }
  // Malformed pairs are the pair's own error, not a lookup failure.
  EXPECT_TRUE(std::holds_alternative<TokenIdPairError::SymbolParseError>(ab.parse_token_id_pair("A/A").error().error));
  EXPECT_TRUE(std::holds_alternative<SymbolNotFound>(ab.parse_token_id_pair("A/C").error().error));
}

TEST(Whitelist, PositionsAreBoundsChecked) {
  const Whitelist ab = of({"A", "B"});
  // Base position 1 is B and quote position 0 is A, so the text reads "B/A".
  EXPECT_EQ(*ab.pair_text(TokenIdPair{{1}, {0}}), "B/A");
  EXPECT_EQ((*ab.symbol_at({1}))->as_str(), "B");
  EXPECT_EQ(ab.symbol_at({2}).error().to_string(), "Token position 2 is outside the whitelist of 2 tokens");
  EXPECT_EQ(ab.pair_text(TokenIdPair{{0}, {99}}).error().to_string(),
            "Token position 99 is outside the whitelist of 2 tokens");
  // An empty list has no valid position, not even zero.
  EXPECT_FALSE(Whitelist().symbol_at({0}));
  // The largest 64-bit position: a bounds check that added one to it would wrap to zero and let it
  // through.
  EXPECT_FALSE(ab.symbol_at({~std::uint64_t{0}}));
}

TEST(Whitelist, DocumentForms) {
  const Whitelist ab = of({"WETH", "USDC"});
  // The list is written as a bare array of strings, while an index is a two-element array whose
  // second element is null.
  EXPECT_EQ(*ks::to_json(ab), R"(["WETH","USDC"])");
  EXPECT_EQ(*ks::to_json(WhitelistIndex{3}), "[3,null]");
  EXPECT_EQ(*ks::to_json(TokenIdPair{{0}, {1}}), R"({"base":[0,null],"quote":[1,null]})");

  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto w = ks::from_msgpack<Whitelist>(*ks::to_msgpack(ab, form));
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_EQ(*w, ab);
    // Positions 7 and 2 lie outside the two-token list above. Reading a pair has no list to check
    // against, so they come back unchanged.
    const TokenIdPair pair{{7}, {2}};
    auto p = ks::from_msgpack<TokenIdPair>(*ks::to_msgpack(pair, form));
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(*p, pair);
  }

  struct Good {
    std::string json;
    Texts symbols;
  };
  for (const Good& c : std::vector<Good>{
           {"[]", {}},
           {R"(["A","B","A"])", {"A", "B", "A"}},  // restored exactly as written
           {R"([["A","B"]])", {"A", "B"}},         // the wrapper's one-element form
           {"[[]]", {}},
       }) {
    SCOPED_TRACE(c.json);
    auto w = ks::from_json<Whitelist>(c.json);
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_EQ(texts(*w), c.symbols);
  }
  // Record fields are matched by name: their order is free and the unknown key "x" is skipped.
  auto pair = ks::from_json<TokenIdPair>(R"({"quote":[1,null],"x":0,"base":[4,null]})");
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(*pair, (TokenIdPair{{4}, {1}}));
  auto index = ks::from_json<WhitelistIndex>("[3, null]");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->value, 3u);
}

TEST(Whitelist, DocumentErrors) {
  struct Bad {
    std::string json;
    std::string error;
  };
  // The columns show when a text is refused. The slash in "A/B" is reported at the end of its
  // string, column 6, but the double quote only at the closing bracket, column 12. In the third
  // case the first inner array is taken as the one-element form, so the second one, starting at
  // column 8, is trailing.
  const std::vector<Bad> whitelists = {
      {R"({"a":1})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"(["A/B"])", TokenSymbol::create("A/B").error().to_string() + " at line 1 column 6"},
      {R"([["A"],["B"]])", "trailing characters at line 1 column 8"},
      {R"(["A","B\"C"])",
       "option value \"B\\\"C\" holds a double quote, which no field name can carry at line 1 column 12"},
  };
  for (const Bad& c : whitelists) {
    SCOPED_TRACE(c.json);
    auto w = ks::from_json<Whitelist>(c.json);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), c.error);
  }
  // Both elements are required and the second must be null, so neither a bare 3 nor [3] stands for
  // an index.
  const std::vector<Bad> indices = {
      {"[3]", "invalid length 1, expected tuple struct WhitelistIndex with 2 elements at line 1 column 3"},
      {"3", "invalid type: integer `3`, expected tuple struct WhitelistIndex at line 1 column 1"},
      {"[-1, null]", "invalid value: integer `-1`, expected u64 at line 1 column 3"},
      {"[1, 2]", "invalid type: integer `2`, expected unit at line 1 column 5"},
  };
  for (const Bad& c : indices) {
    SCOPED_TRACE(c.json);
    auto i = ks::from_json<WhitelistIndex>(c.json);
    ASSERT_FALSE(i);
    EXPECT_EQ(i.error().text(), c.error);
  }
  // A missing field is noticed at the closing brace, here column 17.
  auto pair = ks::from_json<TokenIdPair>(R"({"base":[0,null]})");
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error().text(), "missing field `quote` at line 1 column 17");
}

}  // namespace
