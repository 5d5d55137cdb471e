// The root schemas of the pool factory's configuration values are golden files
// (regenerate with KVQ_UPDATE_GOLDEN=1), stable to the byte from one generation
// to the next; the value types' fragments judge texts as their patterns say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "kvq/config/schemas.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/json_schema_validator.hpp"
#include "kvq/serial/schema.hpp"
#include "kvq/sim/uint_amount.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"

namespace ks = kvq::serial;

namespace {

// The newline added here is part of the bytes compared, so a golden file has to carry it too.
std::string pretty(const ks::Value& v) { return *ks::write_json(v, ks::JsonStyle::Pretty) + "\n"; }

// One document under test. The title does three jobs: it labels the trace of a failing root, it is
// the text expected under the document's `title`, and it is the name that must not turn up among
// the definitions.
struct Root {
  const char* title;
  const char* golden;  // below the fixtures folder
  // Called afresh for each use, which lets a test compare two generations of the same root.
  std::function<ks::Value()> generate;
};

// The pool payload's schema keeps the golden file of the pool's own tests.
const Root kRoots[] = {
    {"CommonConfig", "config/schemas/CommonConfig.json", kvq::config::common_schema},
    {"UniswapV3Protocol", "config/schemas/UniswapV3Protocol.json", kvq::config::uniswap_v3_simulation_schema},
    {"Pools_for_UniswapV3HistoricalState", "config/schemas/Pools_for_UniswapV3HistoricalState.json",
     kvq::config::uniswap_v3_backtest_schema},
    {"UserOrRaw_for_RawUniswapV3Action_and_PyUniswapV3Action", "uniswap_v3/payload_schema.json",
     [] { return kvq::uniswap_v3::user_or_raw_schema(); }},
};

// For each root the document is generated twice, compared with itself, optionally written out, and
// then compared with the file on disk.
TEST(ConfigSchemas, MatchTheirGoldenFilesByteForByte) {
  for (const Root& root : kRoots) {
    SCOPED_TRACE(root.title);
    // KVQ_FIXTURES must be set before the test runs: getenv gives null for a missing variable, and
    // a std::string cannot be built from null.
    const std::string path = std::string(std::getenv("KVQ_FIXTURES")) + "/" + root.golden;
    const std::string generated = pretty(root.generate());
    // Catches output that depends on state left behind by the first generation, which one
    // comparison with the file could miss.
    EXPECT_EQ(pretty(root.generate()), generated) << "a second generation differs";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading below. A named stream still open there could leave the read
    // with a partial file.
    if (std::getenv("KVQ_UPDATE_GOLDEN") != nullptr) std::ofstream(path) << generated;
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    // A missing golden file leaves `golden` empty, so it shows up here as a difference and not as
    // a pass.
    EXPECT_EQ(generated, golden.str()) << "regenerate with KVQ_UPDATE_GOLDEN=1";
  }
}

// What the golden files cannot say on their own: the rules every document keeps.
TEST(ConfigSchemas, RootsFollowTheDocumentRules) {
  for (const Root& root : kRoots) {
    SCOPED_TRACE(root.title);
    const ks::Value doc = root.generate();
    const std::string title = root.title;
    EXPECT_EQ(doc.find("$schema")->as_text(), "http://json-schema.org/draft-07/schema#");
    EXPECT_EQ(doc.find("title")->as_text(), title);
    const ks::Value* defs = doc.find("definitions");
    // An assertion and not an expectation, because the lines below dereference `defs`.
    ASSERT_NE(defs, nullptr);
    EXPECT_EQ(defs->find(title), nullptr) << "the root is not a definition of its own";
    const std::string text = *ks::write_json(doc);
    // Searching the written text covers keys, references and descriptions alike, at whatever depth
    // they stand.
    EXPECT_EQ(text.find("simulator::"), std::string::npos) << "identities stay out of the document";
    for (std::size_t i = 0; i < defs->member_count(); ++i) {
      const std::string_view name = defs->key(i).as_text();
      // Wrapper shapes get no definition under their own name. An optional type, for one, is
      // written in place as an `anyOf` with null, as the next test shows.
      EXPECT_FALSE(name.starts_with("Option") || name.starts_with("[") || name.starts_with("Map")) << name;
    }
    // Compiling is a check apart from the golden comparison: a golden file regenerated from a
    // broken schema would still match its bytes.
    EXPECT_TRUE(ks::JsonSchema::compile(doc)) << "every generated root compiles";
  }
}

TEST(ConfigSchemas, OptionalNamedTypesAndDescribedReferences) {
  const ks::Value doc = kvq::config::uniswap_v3_simulation_schema();
  // An optional named type becomes a choice between the reference and null, with the field's
  // description beside the `anyOf`.
  EXPECT_EQ(*ks::write_json(*doc.find("properties")->find("random_generation_params")),
            R"({"anyOf":[{"$ref":"#/definitions/Pools_for_TransactionGeneration"},{"type":"null"}],)"
            R"("description":"Random generator parameters are needed to generate random transactions of simulated )"
            R"(users across the simulated protocols."})");
  // Draft-07 readers ignore keywords that stand next to `$ref`, so a reference that carries
  // something more is wrapped in an `allOf` of one element.
  EXPECT_EQ(*ks::write_json(*doc.find("properties")->find("initial_state")->find("allOf")),
            R"([{"$ref":"#/definitions/Uniswapv3InitialState"}])");
  // A bare reference stays as it is.
  const ks::Value& pools = *doc.find("definitions")->find("Pools_for_TransactionGeneration");
  EXPECT_EQ(*ks::write_json(*pools.find("properties")->find("pools")->find("items")),
            R"({"$ref":"#/definitions/Pool_for_TransactionGeneration"})");
}

// Checks `text` against the fragment of T filed in a root of its own.
template <class T>
bool fits(const ks::Value& value) {
  // The callback hands the root's own generator to the codec, so definitions filed while the
  // fragment is built land in the same document and its references resolve there.
  const ks::Value root =
      ks::SchemaGenerator::root("Probe", "Probe", [](ks::SchemaGenerator& g) { return ks::Codec<T>::schema(g); });
  return ks::validate_json_value(value, root).has_value();
}

// Each text is judged twice, as a decimal and as a count. "12abc" fits the decimal because the
// match may stop after "12", and "1e_3" because it may stop after "1"; the count has to match to
// the end and refuses both. Bare JSON numbers go by type and range instead: 42 fits both, -1 and
// 1.5 only the decimal.
TEST(ValueFragments, PatternsJudgeTexts) {
  struct Case {
    const char* json;
    bool decimal;
    bool uint_amount;
  };
  // The decimal pattern is anchored at the start only; the count's at both ends.
  const Case cases[] = {
      {R"("1_000.5")", true, false}, {R"("-2e-3")", true, false}, {R"("7")", true, true},
      {R"("12abc")", true, false},   {R"("+1")", false, false},   {R"(".5")", false, false},
      {R"("1_000")", true, true},    {R"("1e3")", true, true},    {R"("_1")", false, false},
      {R"("1e_3")", true, false},    {"1.5", true, false},        {"42", true, true},
      {"-1", true, false},           {"null", false, false},      {R"("nan")", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const ks::Value v = *ks::read_json(c.json);
    EXPECT_EQ(fits<kvq::decimal::Decimal>(v), c.decimal);
    EXPECT_EQ(fits<kvq::sim::UIntAmount>(v), c.uint_amount);
  }
}

TEST(ValueFragments, IdentifierOrAddressIsEitherForm) {
  struct Case {
    const char* json;
    bool fits;
  };
  // "2pool" fails both forms: a name may not begin with a digit, and an address needs 0x and 40
  // hex digits. The bare 7 fails because both forms are strings.
  const Case cases[] = {
      {R"("weth_usdc")", true},
      {R"("_pool2")", true},
      {R"("0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640")", true},
      {R"("2pool")", false},
      {R"("weth-usdc")", false},
      {R"("")", false},
      {"7", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fits<kvq::core::IdentifierOrAddr>(*ks::read_json(c.json)), c.fits) << c.json;
}

TEST(ValueFragments, DefinitionsAreFiledOnceAndReferredTo) {
  ks::SchemaGenerator g;
  // The first call files the definition and the second finds it there; both return the same
  // reference, never the body.
  const ks::Value first = ks::Codec<kvq::core::IdentifierOrAddr>::schema(g);
  const ks::Value second = ks::Codec<kvq::core::IdentifierOrAddr>::schema(g);
  // The returned fragments are dropped: these calls matter only for what they file in `g`.
  ks::Codec<kvq::core::TokenSymbol>::schema(g);
  ks::Codec<kvq::decimal::Decimal>::schema(g);
  EXPECT_EQ(first, second);
  EXPECT_EQ(*ks::write_json(first), R"({"$ref":"#/definitions/IdentifierOrAddr"})");
  std::string defs;
  // The listing comes out in order of name, not of filing. Three types were asked for, yet six
  // entries appear, since IdentifierOrAddr brings in EthAddress and Identifier, and TokenSymbol
  // brings in ArcStr.
  for (const auto& [name, schema] : g.definitions()) defs += name + " " + *ks::write_json(schema) + "\n";
  EXPECT_EQ(defs,
            "ArcStr {\"description\":\"[ArcStr] allows us to have immutable str that can be cheaply cloned and "
            "possibly cheaply compared if they have the same pointer.\",\"type\":\"string\"}\n"
            "Decimal {\"oneOf\":[{\"type\":\"number\"},{\"pattern\":\"^-?[0-9][0-9_]*(\\\\.[0-9][0-9_]*)?((e|E)-?"
            "[0-9][0-9_]*)?\",\"type\":\"string\"}]}\n"
            "EthAddress {\"pattern\":\"^0x[0-9a-fA-F]{40}$\",\"type\":\"string\"}\n"
            "Identifier {\"description\":\"[ArcStr] allows us to have immutable str that can be cheaply cloned and "
            "possibly cheaply compared if they have the same pointer.\",\"pattern\":\"^[a-zA-Z_][a-zA-Z0-9_]*$\","
            "\"type\":\"string\"}\n"
            "IdentifierOrAddr {\"anyOf\":[{\"$ref\":\"#/definitions/EthAddress\"},{\"$ref\":\"#/definitions/"
            "Identifier\"}]}\n"
            "TokenSymbol {\"$ref\":\"#/definitions/ArcStr\"}\n");
}

}  // namespace
