// Every built-in field family and field parser through its tagged document forms:
// JSON with records as maps and as sequences, and positional MessagePack, each
// read back to the same content.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq/fields/field_tags.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::fields::DynField;
using kvq::fields::FieldParser;
using ParserPtr = std::unique_ptr<FieldParser>;

// The json passed in must already be the writer's own compact output, because the first check
// compares the rewritten text with it character for character. The later checks also compare
// rewritten text, which works for ParserPtr too, where == would compare two pointers.
template <class T>
void expect_round_trips(const std::string& json) {
  SCOPED_TRACE(json);
  auto value = ks::from_json<T>(json);
  // A failed ASSERT returns from this helper alone, so the caller's loop still goes on to the next
  // document.
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(*ks::to_json(*value), json);
  // FieldArray writes records without their field names, so reading it back depends on the order
  // of the elements.
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto text = ks::to_json(*value, ks::JsonStyle::Compact, ks::WriteContext{form});
    auto from_text = ks::from_json<T>(*text);
    ASSERT_TRUE(from_text) << *text << ": " << from_text.error().text();
    EXPECT_EQ(*ks::to_json(*from_text), json) << *text;
    auto bytes = ks::to_msgpack(*value, form);
    auto from_bytes = ks::from_msgpack<T>(*bytes);
    ASSERT_TRUE(from_bytes) << from_bytes.error().text();
    EXPECT_EQ(*ks::to_json(*from_bytes), json);
  }
}

// The repeated WETH must survive, so that whitelist is kept as a list and not reduced to a set.
// ConfigFieldParser appears without and with "fields": the shorter document must come back without
// an empty "fields" added.
TEST(FieldTags, EveryBuiltinParserRoundTrips) {
  const std::vector<std::string> parsers = {
      R"({"EmptyFieldParser":null})",
      R"({"GlobalFieldParser":{}})",
      R"({"CommonFieldParser":{"whitelist":["WETH","USDC"]}})",
      R"({"AgentAnyProtocolFieldParser":{"whitelist":["WETH","USDC","WETH"]}})",
      R"({"AgentVariableParser":{"variables":{"alice":["x","y"]}}})",
      R"({"ConfigFieldParser":{"components":[{"TokenWhitelist":["WETH","USDC"]}]}})",
      R"({"ConfigFieldParser":{"components":[{"TokenWhitelist":["WETH","USDC"]}],"fields":[["dex_spot",[{"type":"TokenPair","name":"pair","positional":true}]]]}})",
  };
  for (const std::string& json : parsers) expect_round_trips<ParserPtr>(json);
}

// Variants without data are written as a bare string and the others as a map with one key. Both
// shapes appear here, also nested inside the options of a ConfigField.
TEST(FieldTags, EveryBuiltinFieldRoundTrips) {
  const std::vector<std::string> fields = {
      R"({"GlobalField":"LastUpdate"})",
      R"({"CommonField":{"MarketSpot":{"pair":{"base":[1,null],"quote":[0,null]}}}})",
      R"({"AgentAnyProtocolField":{"WalletHoldings":{"token":[3,null]}}})",
      R"({"AgentAnyProtocolField":"TotalFees"})",
      R"({"AgentVariable":"x"})",
      R"({"ConfigField":{"index":2,"options":[{"Token":"WETH"},{"TokenIdPair":{"base":[0,null],"quote":[1,null]}},"None"]}})",
  };
  for (const std::string& json : fields) expect_round_trips<DynField>(json);
}

}  // namespace
