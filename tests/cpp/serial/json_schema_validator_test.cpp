// The JSON-schema validator: its report texts, exact numbers, references, the
// limits that keep hostile input from exhausting the stack, and its agreement with
// Python's jsonschema (json_schema_reference.py) on the project's schemas.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "kvq/serial/json.hpp"
#include "kvq/serial/json_schema_validator.hpp"
#include "kvq/serial/schema.hpp"
#include "toy_records.hpp"

namespace ks = kvq::serial;

namespace {

std::string fixtures() {
  const char* dir = std::getenv("KVQ_FIXTURES");
  return std::string(dir ? dir : "tests/fixtures") + "/serial/json_schema/";
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ks::Value json_value(std::string_view text) {
  auto v = ks::read_json(text);
  EXPECT_TRUE(v) << text << ": " << v.error().text();
  return v ? std::move(*v) : ks::Value();
}

ks::JsonSchema compiled(const ks::Value& schema) {
  auto s = ks::JsonSchema::compile(schema);
  if (!s) throw std::runtime_error(s.error().to_string());
  return *s;
}

std::string masked(const std::string& report) {
  static const std::regex uuid("json-schema://[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_replace(report, uuid, "json-schema://<uuid>");
}

// The report for `doc`, or "" when it conforms.
std::string report_of(std::string_view schema, std::string_view doc) {
  auto out = ks::validate_json_value(json_value(doc), json_value(schema));
  return out ? std::string() : masked(out.error().to_string());
}

// (code, path) of every top-level violation, sorted.
std::vector<std::pair<std::string, std::string>> codes(const ks::ValidationResult& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& v : r.violations) out.emplace_back(ks::violation_code(v.kind), v.path);
  std::sort(out.begin(), out.end());
  return out;
}

// The violations as the reference writes them: "code path", and for alternatives
// that all failed " [{...}; {...}]" with each one's findings; every list sorted.
// Alternatives of which several passed carry no findings there.
std::vector<std::string> canonical(const std::vector<ks::Violation>& violations) {
  std::vector<std::string> out;
  for (const auto& v : violations) {
    std::string text = std::string(ks::violation_code(v.kind)) + " " + v.path;
    const bool all_failed =
        !v.states.empty() && std::none_of(v.states.begin(), v.states.end(), [](const auto& s) { return s.empty(); });
    if (all_failed) {
      text += " [";
      for (std::size_t i = 0; i < v.states.size(); ++i) {
        const auto inner = canonical(v.states[i]);
        text += (i ? "; {" : "{");
        for (std::size_t j = 0; j < inner.size(); ++j) text += (j ? ", " : "") + inner[j];
        text += "}";
      }
      text += "]";
    }
    out.push_back(std::move(text));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(JsonSchemaValidator, ConformingValueComesBackUnchanged) {
  // Member order, keys the schema does not name, and no default filled in.
  const std::string doc = R"({"z":1,"a":{"y":[1,2.5,"x"],"b":null},"extra":true})";
  const auto schema = json_value(R"({"type":"object","properties":{"a":{"type":"object","default":{}},
                              "q":{"type":"integer","default":7}},"required":["a"]})");
  auto out = ks::validate_json_value(json_value(doc), schema);
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(*ks::write_json(*out), doc);
}

TEST(JsonSchemaValidator, ReportsMatchGoldenTexts) {
  auto cases = json_value(file_text(fixtures() + "reports.json"));
  ASSERT_GT(cases.size(), 5u);
  for (const ks::Value& c : cases.items()) {
    const std::string schema = *ks::write_json(*c.find("schema"));
    const std::string doc = *ks::write_json(*c.find("document"));
    EXPECT_EQ(report_of(schema, doc), c.find("report")->as_text()) << c.find("name")->as_text();
  }
}

// Kinds that draft-07 keywords never produce still print with their code and title.
TEST(JsonSchemaValidator, ReportOfKindsOutsideDraft7) {
  ks::ValidationResult result;
  result.violations.push_back({ks::ViolationKind::ContainsMinMax, "/a", {}, {}});
  result.violations.push_back({ks::ViolationKind::Unevaluated, "", "Unevaluated properties are not allowed", {}});
  result.violations.push_back({ks::ViolationKind::Default, "/b/0", {}, {}});
  EXPECT_EQ(ks::validation_report(result),
            "> error min_contains/max_contains Contains minimum/maximum is not met /a \n"
            "  detail: ContainsMinMax {\n    path: \"/a\",\n}\n"
            "> error unevaluated Unevaluated condition is not met  Unevaluated properties are not allowed\n"
            "  detail: Unevaluated {\n    path: \"\",\n    detail: \"Unevaluated properties are not allowed\",\n}\n"
            "> error default Application of defaults did not converge /b/0 \n"
            "  detail: Default {\n    path: \"/b/0\",\n}\n");
}

TEST(JsonSchemaValidator, NumbersCompareExactly) {
  struct SchemaCase {
    const char* schema;
    const char* doc;
    bool conforms;
  };
  const SchemaCase cases[] = {
      // 2^64 + 1 rounds to the double 2^64, yet exceeds it.
      {R"({"maximum":18446744073709551616.0})", "18446744073709551617", false},
      {R"({"maximum":18446744073709551616.0})", "18446744073709551616", true},
      {R"({"exclusiveMaximum":18446744073709551616})", "18446744073709551615", true},
      {R"({"exclusiveMinimum":-1})", "-1.0", false},
      {R"({"minimum":-170141183460469231731687303715884105728})", "-170141183460469231731687303715884105728", true},
      {R"({"minimum":0.5})", "0", false},
      {R"({"maximum":340282366920938463463374607431768211455})", "1e39", false},
      {R"({"type":"integer"})", "1.0", true},
      {R"({"type":"integer"})", "1.5", false},
      {R"({"type":"number"})", "true", false},
      {R"({"multipleOf":3})", "340282366920938463463374607431768211455", true},
      {R"({"multipleOf":3})", "9.0", true},
      {R"({"multipleOf":0.1})", "1.0", true},
      {R"({"multipleOf":0.25})", "1.3", false},
      {R"({"enum":[1]})", "1.0", true},
      {R"({"enum":[1]})", "true", false},
      {R"({"const":{"a":[1,{"b":2}]}})", R"({"a":[1.0,{"b":2}]})", true},
      {R"({"uniqueItems":true})", R"([1,"1",true,[1],{"a":1}])", true},
      {R"({"uniqueItems":true})", R"([{"a":1,"b":2},{"b":2,"a":1.0}])", false},
      {R"({"maxLength":2})", R"("éé")", true},
      {R"({"pattern":"^.{2}$"})", R"("日本")", true},
  };
  for (const SchemaCase& c : cases)
    EXPECT_EQ(report_of(c.schema, c.doc).empty(), c.conforms) << c.schema << " " << c.doc;
}

TEST(JsonSchemaValidator, MalformedSchemasFailToCompile) {
  struct SchemaCase {
    const char* schema;
    const char* message;
  };
  const SchemaCase cases[] = {
      {R"(3)", "Invalid schema at #: expected an object or a boolean"},
      {R"({"properties":{"a":{"minLength":-1}}})",
       "Invalid schema keyword `minLength` at #/properties/a: expected a non-negative integer"},
      {R"({"type":"text"})", "Invalid schema keyword `type` at #: expected a type name or an array of them"},
      {R"({"multipleOf":0})", "Invalid schema keyword `multipleOf` at #: expected a number above 0"},
      {R"({"anyOf":[]})", "Invalid schema keyword `anyOf` at #: expected a non-empty array of schemas"},
      {R"({"required":"a"})", "Invalid schema keyword `required` at #: expected an array of strings"},
      {R"({"$ref":1})", "Invalid schema keyword `$ref` at #: expected a string"},
      {R"({"items":[true,{"not":"x"}]})", "Invalid schema at #/items/1/not: expected an object or a boolean"},
  };
  for (const SchemaCase& c : cases) {
    auto s = ks::JsonSchema::compile(json_value(c.schema));
    ASSERT_FALSE(s) << c.schema;
    EXPECT_EQ(s.error().to_string(), c.message);
  }
  // A pattern is compiled once, here; one it cannot match in linear time is refused.
  auto backref = ks::JsonSchema::compile(json_value(R"({"pattern":"(a)\\1"})"));
  ASSERT_FALSE(backref);
  EXPECT_TRUE(
      backref.error().to_string().starts_with("Invalid schema keyword `pattern` at #: expected a regular "
                                              "expression without back-references or look-around, not /(a)\\1/"))
      << backref.error().to_string();
}

TEST(JsonSchemaValidator, PatternsWithUnicodePropertiesAreRefused) {
  // Read as the letters after the backslash, "\p{Letter}" would quietly check
  // for the text "p{Letter}" instead of a letter.
  const std::tuple<const char*, std::string_view, std::string_view> refused[] = {
      {R"({"pattern":"\\p{Letter}cole"})", "pattern", R"(\p{Letter}cole)"},
      {R"({"pattern":"^\\P{Lu}+$"})", "pattern", R"(^\P{Lu}+$)"},
      {R"({"pattern":"[_\\p{L}]"})", "pattern", R"([_\p{L}])"},
      {R"({"pattern":"x|\\p{"})", "pattern", R"(x|\p{)"},
      {R"({"pattern":"\\\\\\p{L}"})", "pattern", R"(\\\p{L})"},
      {R"({"patternProperties":{"^\\p{L}+$":{}}})", "patternProperties", R"(^\p{L}+$)"},
  };
  for (const auto& [schema, keyword, pattern] : refused) {
    auto s = ks::JsonSchema::compile(json_value(schema));
    ASSERT_FALSE(s) << schema;
    EXPECT_EQ(s.error().to_string(),
              fmt::format("Invalid schema keyword `{}` at #: expected a regular expression without back-references or "
                          "look-around, not /{}/ (Unicode property escapes are not supported)",
                          keyword, pattern));
  }
  // An escaped backslash before "p", and "\p" without a brace, are plain characters.
  const std::pair<const char*, const char*> accepted[] = {
      {R"({"pattern":"^\\\\p{L}$"})", R"("\\p{L}")"},
      {R"({"pattern":"^[\\\\p{L}]+$"})", R"("p{L}\\")"},
      {R"({"pattern":"^\\pL\\P$"})", R"("pLP")"},
  };
  for (const auto& [schema, doc] : accepted) EXPECT_EQ(report_of(schema, doc), "") << schema;
}

TEST(JsonSchemaValidator, SchemaThatJsonCannotHoldIsAnInvalidSchema) {
  ks::Value schema = ks::Value::object();
  schema.insert("const", ks::Value::bytes("\x01"));
  auto s = ks::JsonSchema::compile(schema);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().to_string(), "Invalid Schema: bytes cannot be represented in JSON");
}

TEST(JsonSchemaValidator, ReferencesResolveInsideTheDocumentOnly) {
  struct SchemaCase {
    const char* schema;
    const char* doc;
    const char* report;
  };
  const SchemaCase cases[] = {
      // Definitions moved from "$defs" to "definitions" still resolve.
      {R"({"definitions":{"A":{"type":"string"}},"properties":{"a":{"$ref":"#/$defs/A"}}})", R"({"a":1})",
       "> error wrong_type Type of the value is wrong /a The value must be string\n"
       "  detail: WrongType {\n    path: \"/a\",\n    detail: \"The value must be string\",\n}\n"},
      // Escaped and percent-encoded pointer segments; array indices.
      {R"({"definitions":{"a/b c":{"type":"null"}},"anyOf":[{"$ref":"#/definitions/a~1b%20c"}]})", "null", ""},
      {R"({"allOf":[{"type":"array"},{"items":{"$ref":"#/allOf/0"}}]})", "[[[]]]", ""},
      // Siblings of "$ref" are ignored.
      {R"({"definitions":{"A":true},"$ref":"#/definitions/A","type":"string"})", "1", ""},
      // Nothing is fetched: another document, relative or absolute, is missing.
      {R"({"properties":{"a":{"$ref":"other.json#/x"},"b":{"$ref":"https://example.com/s.json"}}})",
       R"({"a":1,"b":2,"c":3})",
       "> missing json-schema://<uuid>/other.json#/x\n> missing https://example.com/s.json\n"},
      // A root "$id" is the base; a reference met twice is listed once, after the violations.
      {R"({"$id":"http://x.test/dir/s.json","items":[{"$ref":"t.json"},{"$ref":"t.json"},{"type":"null"}]})", "[1,2,3]",
       "> error wrong_type Type of the value is wrong /2 The value must be null\n"
       "  detail: WrongType {\n    path: \"/2\",\n    detail: \"The value must be null\",\n}\n"
       "> missing http://x.test/dir/t.json\n"},
      // A subschema's "$id" is the base of the references under it, and a resource of its own.
      {R"({"$id":"http://x.test/r.json","properties":{"a":{"$id":"sub/a.json","definitions":{"n":{"type":"null"}},)"
       R"("items":{"$ref":"#/definitions/n"}},"b":{"$ref":"sub/a.json#/definitions/n"}}})",
       R"({"a":[null,1],"b":null})",
       "> error wrong_type Type of the value is wrong /a/1 The value must be null\n"
       "  detail: WrongType {\n    path: \"/a/1\",\n    detail: \"The value must be null\",\n}\n"},
      // "#name" names a target; inside a value ("enum") it names nothing.
      {R"({"definitions":{"A":{"$id":"#thing","type":"string"}},"properties":{"a":{"$ref":"#thing"}}})", R"({"a":1})",
       "> error wrong_type Type of the value is wrong /a The value must be string\n"
       "  detail: WrongType {\n    path: \"/a\",\n    detail: \"The value must be string\",\n}\n"},
      {R"({"definitions":{"e":{"enum":[{"$id":"#x"}]}},"anyOf":[{"$ref":"#x"}]})", "1",
       "> missing json-schema://<uuid>#x\n"},
      // The draft-07 meta-schema is built in.
      {R"({"$ref":"http://json-schema.org/draft-07/schema#"})", R"({"minLength":1,"items":[{"type":"null"}]})", ""},
      // A missing reference fails the check on its own, reached by the value or not:
      // a member that is absent, an alternative after one that passed, a branch not
      // taken, a reference inside another reference's target.
      {R"({"properties":{"a":{"$ref":"#/definitions/Nope"}}})", R"({"a":1})",
       "> missing json-schema://<uuid>#/definitions/Nope\n"},
      {R"({"properties":{"a":{"$ref":"#/definitions/Nope"}}})", R"({"b":1})",
       "> missing json-schema://<uuid>#/definitions/Nope\n"},
      {R"({"anyOf":[true,{"$ref":"#/definitions/Nope"}]})", "1", "> missing json-schema://<uuid>#/definitions/Nope\n"},
      {R"({"if":true,"else":{"$ref":"#/definitions/Nope"}})", "1",
       "> missing json-schema://<uuid>#/definitions/Nope\n"},
      {R"({"definitions":{"A":{"items":{"$ref":"#/definitions/Nope"}}},"properties":{"a":{"$ref":"#/definitions/A"}}})",
       "{}", "> missing json-schema://<uuid>#/definitions/Nope\n"},
  };
  for (const SchemaCase& c : cases) EXPECT_EQ(report_of(c.schema, c.doc), c.report) << c.schema;
}

TEST(JsonSchemaValidator, EachCompiledSchemaHasItsOwnIdentifier) {
  const auto schema = json_value(R"({"type":"null"})");
  const auto a = compiled(schema), b = compiled(schema);
  EXPECT_TRUE(std::regex_match(std::string(a.base_id()),
                               std::regex("json-schema://[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")))
      << a.base_id();
  EXPECT_NE(a.base_id(), b.base_id());
}

// Checks that only hold a schema document compile it once per process: equal
// documents share one compiled schema (and so one identifier), from any thread;
// documents that differ in anything a report could show do not.
TEST(JsonSchemaValidator, EqualDocumentsShareOneCompiledSchema) {
  const auto id_of = [](std::string_view text) {
    return std::string(ks::shared_json_schema(json_value(text))->base_id());
  };
  const std::string first = id_of(R"({"minimum":0.0,"$ref":"#/definitions/x"})");
  EXPECT_EQ(id_of(R"({"minimum":0.0,"$ref":"#/definitions/x"})"), first);
  for (const char* other :
       {R"({"minimum":-0.0,"$ref":"#/definitions/x"})", R"({"minimum":0,"$ref":"#/definitions/x"})",
        R"({"$ref":"#/definitions/x","minimum":0.0})", R"({"minimum":0.0,"$ref":"#/definitions/y"})"})
    EXPECT_NE(id_of(other), first) << other;

  // One identifier per document, even when threads compile it at once.
  const ks::Value schema = json_value(R"({"type":"integer","maximum":7})");
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (std::string& id : ids)
    threads.emplace_back([&] { id = std::string(ks::shared_json_schema(schema)->base_id()); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);

  // A schema that does not compile fails alike at every check.
  const ks::Value broken = json_value(R"({"minLength":"long"})");
  for (int round = 0; round < 2; ++round) {
    auto out = ks::validate_json_value(json_value("\"x\""), broken);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string(), "Invalid schema keyword `minLength` at #: expected a non-negative integer");
  }
}

TEST(JsonSchemaValidator, SelfReferenceThatNeverDescendsIsAnErrorNotACrash) {
  for (
      const char* schema :
      {R"({"$ref":"#"})", R"({"allOf":[{"$ref":"#"}]})",
       R"({"definitions":{"A":{"anyOf":[{"$ref":"#/definitions/B"}]},"B":{"not":{"$ref":"#/definitions/A"}}},"$ref":"#/definitions/A"})"}) {
    auto out = ks::validate_json_value(json_value("1"), json_value(schema));
    ASSERT_FALSE(out) << schema;
    EXPECT_TRUE(out.error().to_string().starts_with(
        fmt::format("Schema application nested deeper than {} levels", ks::json_schema_depth_limit)))
        << out.error().to_string();
  }
  // A recursive schema over a deep value is fine as long as the value ends.
  std::string deep = std::string(100, '[') + std::string(100, ']');
  EXPECT_EQ(report_of(R"({"type":"array","items":{"$ref":"#"}})", deep), "");
}

TEST(JsonSchemaValidator, SchemaNestedBeyondTheLimitIsRefused) {
  ks::Value schema = ks::Value::boolean(true);
  for (int i = 0; i < 300; ++i) {
    ks::Value outer = ks::Value::object();
    outer.insert("not", std::move(schema));
    schema = std::move(outer);
  }
  auto s = ks::JsonSchema::compile(schema);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().to_string().starts_with("Schema nested deeper than 256 levels at #/not/not/"));
}

TEST(JsonSchemaValidator, LongTextsAndArraysAreJudgedWithoutExhaustingTheStack) {
  const auto schema = compiled(json_value(R"({"properties":{"s":{"pattern":"^[0-9][0-9_]*$"}},
                                       "additionalProperties":{"uniqueItems":true}})"));
  ks::Value doc = ks::Value::object();
  doc.insert("s", ks::Value::text(std::string(1'000'000, '7')));
  ks::Value many = ks::Value::array();
  for (int i = 0; i < 200'000; ++i) many.push(ks::Value::integer(i));
  many.push(ks::Value::floating(5.0));
  doc.insert("n", std::move(many));
  auto r = schema.validate(doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(codes(*r), (std::vector<std::pair<std::string, std::string>>{{"unique_items", "/n"}}));
}

TEST(JsonSchemaValidator, CompiledSchemaGivesTheSameVerdictsAsAFreshOne) {
  const auto schema = json_value(file_text(fixtures() + "keywords.schema.json"));
  const auto held = compiled(schema);
  const auto seeds = json_value(file_text(fixtures() + "seeds.json"));
  for (const ks::Value& doc : seeds.find("keywords.schema.json")->items()) {
    auto again = compiled(schema).validate(doc);
    auto once = held.validate(doc);
    ASSERT_TRUE(again && once);
    EXPECT_EQ(again->violations, once->violations);
  }
}

// The kit's schemas of the toy records are fixtures the reference judges too:
// they must stay what the generator writes.
TEST(JsonSchemaValidator, GeneratedSchemaFixturesAreCurrent) {
  using ks::SchemaGenerator;
  const std::map<std::string, ks::Value> generated = {
      {"toy_pool.schema.json", SchemaGenerator::root("Pool", "toy::Pool", &ks::Codec<toy::Pool>::schema_in_place)},
      {"toy_settings.schema.json",
       SchemaGenerator::root("Settings", "toy::Settings", &ks::Codec<toy::Settings>::schema_in_place)},
      {"toy_strict.schema.json",
       SchemaGenerator::root("Strict", "toy::Strict", &ks::Codec<toy::Strict>::schema_in_place)},
  };
  for (const auto& [file, schema] : generated)
    EXPECT_EQ(file_text(fixtures() + file), *ks::write_json(schema, ks::JsonStyle::Pretty) + "\n") << file;
}

TEST(JsonSchemaValidator, AgreesWithTheReferenceOnGeneratedDocuments) {
  const char* work = std::getenv("KVQ_TEST_WORK");
  std::ifstream in(std::string(work ? work : ".") + "/json_schema_vectors.jsonl");
  std::map<std::string, ks::JsonSchema> schemas;
  // The schemas in which the reference met a reference that does not resolve, and
  // those that reported one: the reference only sees those its documents reach,
  // the validator fails every document of such a schema.
  std::set<std::string> dangling_seen, dangling_reported;
  std::size_t count = 0, conforming = 0, missing = 0, disagreements = 0;
  for (std::string line; std::getline(in, line);) {
    const auto v = json_value(line);
    const std::string file(v.find("schema")->as_text());
    auto it = schemas.find(file);
    if (it == schemas.end()) it = schemas.emplace(file, compiled(json_value(file_text(file)))).first;
    auto r = it->second.validate(*v.find("document"));
    ASSERT_TRUE(r) << line;
    std::vector<std::string> expected;
    for (const ks::Value& e : v.find("errors")->items()) expected.emplace_back(e.as_text());
    const bool want_missing = v.find("missing")->as_bool();
    ++count;
    conforming += !want_missing && expected.empty();
    missing += want_missing;
    if (want_missing) dangling_seen.insert(file);
    if (!r->missing.empty()) dangling_reported.insert(file);
    const bool agree = want_missing ? !r->missing.empty() : canonical(r->violations) == expected;
    if (!agree && ++disagreements <= 10) ADD_FAILURE() << line << "\n got:\n" << ks::validation_report(*r);
  }
  EXPECT_EQ(disagreements, 0u);
  EXPECT_EQ(dangling_reported, dangling_seen);
  EXPECT_GT(count, 1000u);
  EXPECT_GT(conforming, 200u);
  EXPECT_GT(missing, 50u);
}

}  // namespace
