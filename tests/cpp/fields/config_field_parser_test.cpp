// Fields of protocols described by a metric-name document: parsing with its
// option rules and errors, the rendering in declared order, construction from
// a configuration and the document forms of the field and its parser.
#include <gtest/gtest.h>

#include "kvq/fields/config_field.hpp"
#include "kvq/fields/config_field_parser.hpp"
#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;
using Type = ConfigFieldParameterType;

// The name must be a valid identifier, because the result of create is dereferenced unchecked. The
// last argument says whether the option may also be given by position.
ConfigFieldParserOption option(Type type, std::string_view name, bool positional) {
  return {type, *kvq::core::Identifier::create(name), positional};
}
ConfigFieldDefinition definition(std::string_view symbol, std::vector<ConfigFieldParserOption> options = {}) {
  return {*kvq::core::Identifier::create(symbol), std::move(options)};
}

// A field stores the index of its definition in this list, and the tests use those numbers:
// total_fees is 1, pairs is 5, and seven definitions make 6 the last valid index. Append new
// definitions at the end, and adjust the expected count in the render test.
std::vector<ConfigFieldDefinition> definitions() {
  return {
      definition("plain"),
      definition("total_fees", {option(Type::OptionalToken, "token", true)}),
      definition("mixed",
                 {option(Type::OptionalToken, "token", true), option(Type::OptionalString, "position", false)}),
      definition("named_first",
                 {option(Type::OptionalString, "position", false), option(Type::OptionalToken, "token", true)}),
      definition("req", {option(Type::Address, "a", false), option(Type::Identifier, "b", true)}),
      definition("pairs", {option(Type::TokenPair, "pair", true)}),
      definition("three",
                 {option(Type::OptionalString, "a", false), option(Type::OptionalIdentifierOrAddress, "b", false),
                  option(Type::OptionalString, "c", false)}),
  };
}

// WETH gets position 0 and USDC position 1; the expected TokenId and TokenIdPair values below rely
// on this order.
Whitelist weth_usdc() {
  Whitelist w;
  EXPECT_TRUE(w.add_texts(std::vector<std::string_view>{"WETH", "USDC"}));
  return w;
}

ConfigFieldParser with_whitelist() { return ConfigFieldParser({{weth_usdc()}}, definitions()); }

// Looks up the last component of the name and passes the whole name along. The text must be well
// formed, since the split result is dereferenced after a check that does not stop the test.
std::expected<DynField, FieldParseError> parse(const ConfigFieldParser& parser, std::string_view text) {
  auto name = kvq::core::parse_composed_identifier(text);
  EXPECT_TRUE(name) << text;
  return parser.parse(name->components.back(), *name);
}

TEST(ConfigFieldParser, RefusalsInTheirOrder) {
  const ConfigFieldParser parser = with_whitelist();
  // Shows which problem wins when there are several. Value and option are paired by index in the
  // full option list, so named_first refuses "WETH": slot 0 belongs to an option given by name
  // only. In the req case with "x", the missing b(1) is reported before the leftover value at 0.
  // Unknown names come before unknown positions, and among names a precedes both b and ab,
  // whatever their order in the text.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"nope", "Invalid field nope"},
      {"Total_Fees", "Invalid field Total_Fees"},
      {"plain:{x=1}", "Unknown named parameter x: 1"},
      {R"(plain:{"1"})", "Unknown positional parameter 0: 1"},
      {R"(total_fees:{"USDC", token="WETH"})", "Duplicate parameter token: WETH and USDC at position 0"},
      {R"(mixed:{"WETH", "p1"})", "Unknown positional parameter 1: p1"},
      {R"(named_first:{"WETH"})", "Unknown positional parameter 0: WETH"},
      {R"(req:{b=x})", "Missing named positional parameter a(0)"},
      {R"(req:{a="0x00000000000000000000000000000000000000aa"})", "Missing named positional parameter b(1)"},
      // A positional value takes the position of its option in the whole list.
      {R"(req:{"x", a="0x00000000000000000000000000000000000000aa"})", "Missing named positional parameter b(1)"},
      {R"(req:{a="0x12", b=x})", "The address 0x12 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
      {R"(total_fees:{"DAI"})", "Symbol DAI is not allowed here"},
      {R"(total_fees:{b=1, a=2})", "Unknown named parameter a: 2"},
      {R"(total_fees:{ab=1, a=2, "WETH", "x"})", "Unknown named parameter a: 2"},
      {R"(total_fees:{"WETH", "x"})", "Unknown positional parameter 1: x"},
      {R"(pairs:{"DAI/EUR"})", "Symbol DAI is not allowed here"},
      {R"(pairs:{"WETH/EUR"})", "Symbol EUR is not allowed here"},
      {R"(pairs:{"WETH/WETH"})", "Tokens in token pair WETH/WETH cannot be the same"},
      {R"(pairs:{"WETHUSDC"})", "WETHUSDC is not a valid token pair"},
      {"pairs", "Missing named positional parameter pair(0)"},
  };
  for (const auto& [text, error] : cases) {
    auto field = parse(parser, text);
    ASSERT_FALSE(field) << text;
    EXPECT_EQ(field.error().to_string(), error) << text;
    // The reason is the error itself and not a cause beneath it, so the plain text is enough to
    // explain each refusal.
    EXPECT_TRUE(field.error().causes().empty()) << text;
  }
  // An unknown field and a bad parameter are separate error types, so a caller can tell them apart
  // without reading the message.
  EXPECT_NE(parse(parser, "nope").error().downcast<InvalidConfigField>(), nullptr);
  EXPECT_NE(parse(parser, "pairs").error().downcast<FieldParameterError>(), nullptr);
}

// Accepted names, their field and the text they render back to, which parses to
// an equal field.
TEST(ConfigFieldParser, ParsesAndRendersInDeclaredOrder) {
  const ConfigFieldParser parser = with_whitelist();
  // Rendering writes options by name in the order of the definition, whatever order or form they
  // were given in. For three, c="z" and a="x" come back as a then c, with the omitted b left out
  // altogether. A repeated name keeps its last value, and an address keeps the letter case it was
  // typed in.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"plain", "plain"},
      {"total_fees", "total_fees"},
      {R"(total_fees:{"USDC"})", R"(total_fees:{token="USDC"})"},
      {R"(total_fees:{token=WETH, token=USDC})", R"(total_fees:{token="USDC"})"},
      {R"(mixed:{position="p1", "WETH"})", R"(mixed:{token="WETH",position="p1"})"},
      {R"(mixed:{position=""})", R"(mixed:{position=""})"},
      {R"(named_first:{position="a b", token=USDC})", R"(named_first:{position="a b",token="USDC"})"},
      {R"(req:{b=x, a="0x00000000000000000000000000000000000000aA"})",
       R"(req:{a="0x00000000000000000000000000000000000000aA",b="x"})"},
      {R"(pairs:{pair="USDC/WETH"})", R"(pairs:{pair="USDC/WETH"})"},
      {R"(three:{c="z", a="x"})", R"(three:{a="x",c="z"})"},
      {R"(three:{b="0x00000000000000000000000000000000000000aA"})",
       R"(three:{b="0x00000000000000000000000000000000000000aA"})"},
  };
  for (const auto& [text, rendered] : cases) {
    auto field = parse(parser, text);
    ASSERT_TRUE(field) << text << ": " << field.error().to_string();
    EXPECT_EQ(parser.to_text(*field), rendered) << text;
    // The rendered text must lead back to an equal field, even where it differs from the input, as
    // when a positional value gains its name.
    auto again = parse(parser, rendered);
    ASSERT_TRUE(again) << rendered;
    EXPECT_TRUE(*again == *field) << rendered;
  }
  // Kept in a named variable because the pointer taken next refers to the field it holds.
  const auto parsed = parse(parser, R"(total_fees:{"USDC"})");
  const auto* fees = parsed->get().as<ConfigField>();
  ASSERT_NE(fees, nullptr);
  EXPECT_EQ(fees->index(), 1u);
  // With a whitelist the symbol is resolved at parse time, so USDC is stored as position 1 and not
  // as text.
  EXPECT_EQ(fees->options(), std::vector{ConfigFieldParameterValue{WhitelistIndex{1}}});
  EXPECT_EQ(fees->debug_text(), "ConfigField { index: 1, options: [TokenId(1)] }");
  // An omitted optional option still fills its slot with None. The values therefore line up with
  // the definition's options by index, which rendering depends on.
  EXPECT_TRUE(parse(parser, "total_fees")->get().as<ConfigField>()->options()[0].is_none());
}

TEST(ConfigFieldParser, WithoutAWhitelistAnySymbolIsKeptAsText) {
  // No components means no whitelist, and the accessor reports that with a null pointer.
  const ConfigFieldParser parser({}, definitions());
  EXPECT_EQ(parser.whitelist(), nullptr);
  auto fees = parse(parser, R"(total_fees:{"DAI"})");
  ASSERT_TRUE(fees);
  // DAI is accepted here although the whitelisted parser refuses it. It is held as a Token with
  // its text, a different value kind from the TokenId stored when a whitelist exists.
  EXPECT_EQ(fees->get().debug_text(), R"(ConfigField { index: 1, options: [Token("DAI")] })");
  EXPECT_EQ(parser.to_text(*fees), R"(total_fees:{token="DAI"})");
  auto pair = parse(parser, R"(pairs:{"DAI/EUR"})");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->get().debug_text(), R"(ConfigField { index: 5, options: [TokenPair("DAI/EUR")] })");
  EXPECT_EQ(parser.to_text(*pair), R"(pairs:{pair="DAI/EUR"})");
  std::string out;
  // A position has no meaning without a whitelist to look it up in, so even position 0 is refused.
  // The message names the option and the value it was given.
  auto position =
      parser.render(out, DynField::make<ConfigField>(1, std::vector{ConfigFieldParameterValue{WhitelistIndex{0}}}));
  ASSERT_FALSE(position);
  EXPECT_EQ(position.error().message, "Option token of field total_fees cannot hold TokenId(0)");
}

TEST(ConfigField, IdentityCoversIndexVariantAndPayload) {
  // Builds token values directly, without a parser, so that identity is tested apart from parsing.
  const auto token = [](std::string_view s) { return ConfigFieldParameterValue{*kvq::core::TokenSymbol::create(s)}; };
  const auto address = [](std::string_view s) {
    return ConfigFieldParameterValue{kvq::core::IdentifierOrAddr(*kvq::core::EthAddress::from_str(s))};
  };
  const auto hash = [](const ConfigField& f) {
    kvq::core::SipHasher13 h;
    f.hash(h);
    return h.finish();
  };
  const ConfigField a(0, {token("WETH")});
  EXPECT_EQ(a, ConfigField(0, {token("WETH")}));
  EXPECT_EQ(hash(a), hash(ConfigField(0, {token("WETH")})));
  EXPECT_NE(a, ConfigField(1, {token("WETH")}));
  // Token symbols are compared with their letter case, unlike the addresses further down.
  EXPECT_NE(a, ConfigField(0, {token("weth")}));
  // The same four letters held as a String instead of a Token make a different field, so the value
  // kind takes part in the comparison.
  EXPECT_NE(a, ConfigField(0, {ConfigFieldParameterValue{kvq::core::ArcStr("WETH")}}));
  // A trailing None counts as a value: lists of one and two entries differ even though the extra
  // entry carries nothing.
  EXPECT_NE(a, ConfigField(0, {token("WETH"), ConfigFieldParameterValue{ConfigFieldParameterValue::None{}}}));
  const ConfigField lower(0, {address("0x00000000000000000000000000000000000000aa")});
  const ConfigField upper(0, {address("0x00000000000000000000000000000000000000AA")});
  // Addresses are equal whatever the case of their hex digits, and the hashes must then agree as
  // well, or equal fields could land in different buckets of a hash table. Rendering still keeps
  // the typed case, so two equal fields may give different texts.
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(hash(lower), hash(upper));
}

// Only a hand-made document can give a parser such a field; rendering it must
// not read outside the parser's definitions or whitelist.
TEST(ConfigFieldParser, RenderRefusesFieldsItCannotHaveMade) {
  const ConfigFieldParser parser = with_whitelist();
  struct Case {
    DynField field;
    std::string error;
  };
  // Index 1 is total_fees with one optional token, and index 5 is pairs with one required pair. A
  // render therefore has to check the definition index, the number of values, the kind of each
  // value, the range of each position and that a pair names two tokens. With a whitelist present
  // the parser expects positions, so a Token held as text is refused, the reverse of the parser
  // without one.
  const std::vector<Case> cases = {
      {DynField::make<ConfigField>(99, std::vector<ConfigFieldParameterValue>{}),
       "Field definition 99 is outside the 7 definitions of this parser"},
      {DynField::make<ConfigField>(1, std::vector{ConfigFieldParameterValue{WhitelistIndex{99}}}),
       "Token position 99 is outside the whitelist of 2 tokens"},
      {DynField::make<ConfigField>(5, std::vector{ConfigFieldParameterValue{TokenIdPair{{0}, {2}}}}),
       "Token position 2 is outside the whitelist of 2 tokens"},
      // Values the parse of the definition cannot give would render names that
      // parse to another field, or to none.
      {DynField::make<ConfigField>(1, std::vector<ConfigFieldParameterValue>{}),
       "Field total_fees holds 0 option values for its 1 options"},
      {DynField::make<ConfigField>(1, std::vector{ConfigFieldParameterValue{*kvq::core::TokenSymbol::create("WETH")}}),
       R"(Option token of field total_fees cannot hold Token("WETH"))"},
      {DynField::make<ConfigField>(5, std::vector{ConfigFieldParameterValue{ConfigFieldParameterValue::None{}}}),
       "Option pair of field pairs cannot hold None"},
      {DynField::make<ConfigField>(5, std::vector{ConfigFieldParameterValue{TokenIdPair{{1}, {1}}}}),
       "Option pair of field pairs names token position 1 twice"},
  };
  for (const auto& [field, error] : cases) {
    // Starts with some text so that the last check catches both a partial append and a cleared
    // string.
    std::string out = "kept";
    auto rendered = parser.render(out, field);
    ASSERT_FALSE(rendered) << error;
    EXPECT_EQ(rendered.error().message, error);
    EXPECT_EQ(out, "kept");
  }
}

TEST(ConfigFieldParser, BuiltFromAConfigurationAndItsComponentValues) {
  // Declares two whitelist components, so that the calls below can supply fewer values than
  // declared, more, or none. Each metric list becomes a parser of its own.
  auto config = ProtocolParserConfig::from_yaml(R"(name: P
components: [Whitelist<Token>, Whitelist<Token>]
protocol_metrics: [{symbol: spot, parameters: [{name: pair, type: TokenPair, optional_name: true}]}]
agent_metrics: [{symbol: held, parameters: [{name: token, type: Token}]}]
)");
  ASSERT_TRUE(config) << config.error().text();
  // One value for the first declared component, with WETH listed twice.
  const std::vector<ks::Value> one{*ks::read_json(R"(["WETH", "USDC", "WETH"])")};
  auto parsers = ConfigFieldParser::from_config(*config, one);
  ASSERT_TRUE(parsers) << parsers.error().to_string();
  auto& [protocol, agent] = *parsers;
  // Only one value was supplied, so the second declared component yields nothing. This is not an
  // error.
  ASSERT_EQ(protocol.components().size(), 1u);
  // Building from configuration values drops the repeated WETH, which leaves WETH at 0 and USDC at
  // 1.
  EXPECT_EQ(protocol.whitelist()->size(), 2u);
  // Both parsers get the same components, so a token position means the same in a protocol field
  // and in an agent field.
  EXPECT_EQ(agent.components(), protocol.components());
  // USDC/WETH becomes base 1, quote 0. Field indexes start at 0 in each parser separately, so spot
  // and held are both index 0, and a field must be rendered by the parser that made it.
  EXPECT_EQ(parse(protocol, R"(spot:{"USDC/WETH"})")->get().debug_text(),
            "ConfigField { index: 0, options: [TokenIdPair({ base: 1, quote: 0 })] }");
  EXPECT_EQ(parse(protocol, "held").error().to_string(), "Invalid field held");
  EXPECT_EQ(parse(agent, "held:{token=USDC}")->get().debug_text(), "ConfigField { index: 0, options: [TokenId(1)] }");

  // Values beyond the declared components are ignored; none at all leaves no whitelist.
  const std::vector<ks::Value> three{one[0], one[0], one[0]};
  EXPECT_EQ(ConfigFieldParser::from_config(*config, three)->first.components().size(), 2u);
  EXPECT_EQ(ConfigFieldParser::from_config(*config, {})->first.whitelist(), nullptr);

  // An object, a text that is not a single token symbol and a list holding a number fail for
  // different reasons. All give the same outer message, with the particular reason kept as its one
  // cause.
  for (std::string_view bad : {R"({"a": 1})", R"(["WETH/USDC"])", R"([3])"}) {
    const std::vector<ks::Value> values{*ks::read_json(bad)};
    auto refused = ConfigFieldParser::from_config(*config, values);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().to_string(), "Expected Token array");
    EXPECT_EQ(refused.error().causes().size(), 1u) << bad;
  }
}

TEST(ConfigFieldParser, DocumentForms) {
  const std::string body =
      R"({"ConfigFieldParser":{"components":[{"TokenWhitelist":["WETH","USDC"]}],"fields":[["dex_spot",[{"type":"TokenPair","name":"pair","positional":true}]]]}})";
  auto parser = ks::from_json<std::unique_ptr<FieldParser>>(body);
  ASSERT_TRUE(parser) << parser.error().text();
  // Reading and writing must reproduce the document exactly, so body has to stay in compact form
  // with its keys in the written order. A definition is written as a two-element array of symbol
  // and options, not as a record.
  EXPECT_EQ(*ks::to_json(*parser), body);
  const auto* config = (*parser)->as<ConfigFieldParser>();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->fields()[0].options[0].type, Type::TokenPair);
  EXPECT_EQ(
      config->debug_text(),
      R"(ConfigFieldParser { components: [TokenWhitelist(["WETH", "USDC"])], fields: [("dex_spot", [ConfigFieldParserOption { type: TokenPair, name: "pair", positional: true }])] })");

  // Every parser of this family survives both record shapes.
  const ConfigFieldParser full = with_whitelist();
  // The document functions take the parser through its base type. Cloning keeps full available for
  // comparison with what is read back.
  const std::unique_ptr<FieldParser> boxed = full.clone();
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto json = ks::to_json(boxed, ks::JsonStyle::Compact, ks::WriteContext{form});
    auto back = ks::from_json<std::unique_ptr<FieldParser>>(*json);
    ASSERT_TRUE(back) << back.error().text();
    // Compares the concrete parsers by value; equal pointers are not expected, since reading
    // builds a new object.
    EXPECT_TRUE(*(*back)->as<ConfigFieldParser>() == full);
    auto packed = ks::to_msgpack(boxed, form);
    auto unpacked = ks::from_msgpack<std::unique_ptr<FieldParser>>(*packed);
    ASSERT_TRUE(unpacked) << unpacked.error().text();
    EXPECT_TRUE(*(*unpacked)->as<ConfigFieldParser>() == full);
  }

  // Without definitions, "fields" is left out and may be left out.
  const std::unique_ptr<FieldParser> bare =
      std::make_unique<ConfigFieldParser>(std::vector<ConfigFieldComponent>{}, std::vector<ConfigFieldDefinition>{});
  // In the keyed form an empty definition list is simply absent.
  EXPECT_EQ(*ks::to_json(bare), R"({"ConfigFieldParser":{"components":[]}})");
  // In the array form the record shrinks to its one remaining element: the outer brackets are the
  // record and the inner ones the empty component list.
  EXPECT_EQ(*ks::to_json(bare, ks::JsonStyle::Compact, ks::WriteContext{ks::RecordForm::FieldArray}),
            R"({"ConfigFieldParser":[[]]})");
  for (std::string_view text : {R"({"ConfigFieldParser":{"components":[]}})", R"({"ConfigFieldParser":[[]]})"}) {
    auto read = ks::from_json<std::unique_ptr<FieldParser>>(text);
    ASSERT_TRUE(read) << text;
    EXPECT_TRUE((*read)->as<ConfigFieldParser>()->fields().empty());
  }

  // The components are required even though the definitions may be absent, so an empty array is
  // refused while one holding a single empty list is accepted above. Document type names follow
  // the Option<Token> spelling, and the enumerator name OptionalToken is rejected. Columns mark
  // where reading stopped: in the first case column 34 is the brace closing the inner record.
  const std::vector<std::pair<std::string_view, std::string>> refusals = {
      {R"({"ConfigFieldParser":{"fields":[]}})", "missing field `components` at line 1 column 34"},
      {R"({"ConfigFieldParser":[]})",
       "invalid length 0, expected struct ConfigFieldParser with 2 elements at line 1 column 23"},
      {R"({"ConfigFieldParser":{"components":[{"Whitelist":[]}]}})",
       "unknown variant `Whitelist`, expected `TokenWhitelist` at line 1 column 48"},
      {R"({"ConfigFieldParser":{"components":[],"fields":[["s",[{"type":"OptionalToken","name":"t","positional":true}]]]}})",
       "unknown variant `OptionalToken`, expected one of `Token`, `Option<Token>`, `TokenPair`, `Option<TokenPair>`, "
       "`Identifier`, `Option<Identifier>`, `IdentifierOrAddress`, `Option<IdentifierOrAddress>`, `Address`, "
       "`Option<Address>`, `String`, `Option<String>` at line 1 column 77"},
      {R"({"ConfigFieldParser":{"components":[],"fields":[["s",[{"type":"Token","name":"t"}]]]}})",
       "missing field `positional` at line 1 column 81"},
      {R"({"ConfigFieldParser":{"components":[],"fields":[["s",[["Token","t"]]]]}})",
       "invalid length 2, expected struct ConfigFieldParserOption with 3 elements at line 1 column 67"},
  };
  for (const auto& [text, error] : refusals) {
    auto read = ks::from_json<std::unique_ptr<FieldParser>>(text);
    ASSERT_FALSE(read) << text;
    // The whole message is compared, so a change in wording, in the listed alternatives or in
    // their order shows up here.
    EXPECT_EQ(read.error().text(), error);
  }
}

TEST(ConfigField, DocumentForms) {
  const std::string example =
      R"({"ConfigField":{"index":2,"options":[{"Token":"WETH"},{"TokenIdPair":{"base":[0,null],"quote":[1,null]}},"None"]}})";
  // Reading a field involves no parser, so the index and the values are not matched against any
  // definitions at this point. That check is made when a parser renders the field.
  auto field = ks::from_json<DynField>(example);
  ASSERT_TRUE(field) << field.error().text();
  EXPECT_EQ(*ks::to_json(*field), example);
  // The array form applies at each level: the field becomes [index, options], and the token pair
  // inside it loses its base and quote keys as well.
  EXPECT_EQ(*ks::to_json(*field, ks::JsonStyle::Compact, ks::WriteContext{ks::RecordForm::FieldArray}),
            R"({"ConfigField":[2,[{"Token":"WETH"},{"TokenIdPair":[[0,null],[1,null]]},"None"]]})");

  // Every value kind, through JSON in both shapes and MessagePack.
  const DynField every = DynField::make<ConfigField>(
      7, std::vector<ConfigFieldParameterValue>{
             {*kvq::core::TokenSymbol::create("WETH")},
             {WhitelistIndex{3}},
             {*kvq::core::TokenSymbolPair::from_str("WETH/USDC")},
             {TokenIdPair{{1}, {0}}},
             {*kvq::core::Identifier::create("p1")},
             {*kvq::core::IdentifierOrAddr::from_str("0x00000000000000000000000000000000000000aB")},
             {*kvq::core::EthAddress::from_str("0x00000000000000000000000000000000000000Cd")},
             {kvq::core::ArcStr("any text, with spaces")},
             {ConfigFieldParameterValue::None{}},
         });
  // Index 7 with nine values fits none of the definitions used in these tests, which does not
  // matter because only the document forms are tested here.
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto json = ks::to_json(every, ks::JsonStyle::Compact, ks::WriteContext{form});
    auto back = ks::from_json<DynField>(*json);
    ASSERT_TRUE(back) << back.error().text();
    // The JSON text is printed on failure, which shows whether the writer or the reader changed a
    // value.
    EXPECT_TRUE(*back == every) << *json;
    auto unpacked = ks::from_msgpack<DynField>(*ks::to_msgpack(every, form));
    ASSERT_TRUE(unpacked) << unpacked.error().text();
    EXPECT_TRUE(*unpacked == every);
  }

  // The list of value kinds as the error prints it, in this order; a new kind has to be added here
  // too.
  const std::string values =
      "one of `Token`, `TokenId`, `TokenPair`, `TokenIdPair`, `Identifier`, `IdentifierOrAddress`, `Address`, "
      "`String`, `None`";
  // Kinds that carry a value must come as a tagged record, so a bare "Token" is refused, while
  // "None" is written bare. Both record elements are required: [1] is refused for its length. The
  // last three cases apply the quote rule to a string, a token and a token pair.
  const std::vector<std::pair<std::string_view, std::string>> refusals = {
      {R"({"ConfigField":{"options":[]}})", "missing field `index` at line 1 column 29"},
      {R"({"ConfigField":[1]})", "invalid length 1, expected struct ConfigField with 2 elements at line 1 column 18"},
      {R"({"ConfigField":[1,["Nothing"]]})", "unknown variant `Nothing`, expected " + values + " at line 1 column 28"},
      {R"({"ConfigField":[1,["Token"]]})", "invalid type: unit variant, expected newtype variant"},
      {R"({"ConfigField":[-1,[]]})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {R"({"ConfigField":[1,[{"Token":"a/b"}]]})", "does not match pattern"},
      // No field name can carry a double quote, so no field may hold one.
      {R"({"ConfigField":[1,[{"String":"say \"hi\""}]]})",
       R"(option value "say \"hi\"" holds a double quote, which no field name can carry at line 1 column 43)"},
      {R"({"ConfigField":[1,[{"Token":"W\"ETH"}]]})",
       R"(option value "W\"ETH" holds a double quote, which no field name can carry at line 1 column 38)"},
      {R"({"ConfigField":[1,[{"TokenPair":"W\"ETH/USDC"}]]})",
       R"(option value "W\"ETH/USDC" holds a double quote, which no field name can carry at line 1 column 47)"},
  };
  for (const auto& [text, error] : refusals) {
    auto read = ks::from_json<DynField>(text);
    ASSERT_FALSE(read) << text;
    // Searches for the expected text inside the message instead of comparing all of it, because
    // some cases give only a fragment, such as "does not match pattern".
    EXPECT_NE(read.error().text().find(error), std::string::npos) << read.error().text();
  }
  // The same refusal where fields arrive as MessagePack.
  const std::string packed = *ks::to_msgpack(
      DynField::make<ConfigField>(0, std::vector{ConfigFieldParameterValue{kvq::core::ArcStr("a\"b")}}));
  // Writing such a field succeeds, so the reader is the place where the quote is refused.
  auto unpacked = ks::from_msgpack<DynField>(packed);
  ASSERT_FALSE(unpacked);
  // The same message as for JSON but without a line and column, since packed input has neither.
  EXPECT_EQ(unpacked.error().text(), R"(option value "a\"b" holds a double quote, which no field name can carry)");
}

}  // namespace
