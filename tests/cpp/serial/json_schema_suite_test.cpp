// The official draft-07 keyword tests (tests/fixtures/serial/json_schema_test_suite):
// one test per keyword file; every case's verdict must be the file's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kvq/serial/json.hpp"
#include "kvq/serial/json_schema_validator.hpp"

namespace ks = kvq::serial;

namespace {

// KVQ_FIXTURES names the fixture root; without it the relative default resolves only when the test
// runs from the directory that holds tests/fixtures. A file that cannot be opened gives an empty
// string, so a wrong path shows up as a parse failure in the test, not here.
std::string suite_file(std::string_view keyword) {
  const char* dir = std::getenv("KVQ_FIXTURES");
  const std::string path =
      std::string(dir ? dir : "tests/fixtures") + "/serial/json_schema_test_suite/" + std::string(keyword) + ".json";
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class JsonSchemaSuite : public testing::TestWithParam<const char*> {};

// Each file is an array of groups, and a group's schema is compiled once and then judges all its
// cases. A failed ASSERT ends the whole keyword, while a wrong verdict only records a failure and
// goes on to the next case.
TEST_P(JsonSchemaSuite, EveryVerdictAsTheSuiteGivesIt) {
  auto groups = ks::read_json(suite_file(GetParam()));
  ASSERT_TRUE(groups) << groups.error().text();
  std::size_t cases = 0;
  for (const ks::Value& group : groups->items()) {
    const std::string_view about = group.find("description")->as_text();
    auto schema = ks::JsonSchema::compile(*group.find("schema"));
    ASSERT_TRUE(schema) << about << ": " << schema.error().to_string();
    for (const ks::Value& c : group.find("tests")->items()) {
      auto result = schema->validate(*c.find("data"));
      // An error here means validation itself could not finish; a document that breaks the schema
      // still gives a result, with conforms() false.
      ASSERT_TRUE(result) << about << ": " << result.error().to_string();
      EXPECT_EQ(result->conforms(), c.find("valid")->as_bool())
          << about << " / " << c.find("description")->as_text() << ": " << validation_report(*result);
      ++cases;
    }
  }
  // Without this, a file holding an empty array would pass with nothing checked.
  EXPECT_GT(cases, 0u);
}

// Each entry is a file name without ".json"; a keyword file runs only if it is listed here.
INSTANTIATE_TEST_SUITE_P(Draft7, JsonSchemaSuite,
                         testing::Values("additionalItems", "additionalProperties", "allOf", "anyOf", "boolean_schema",
                                         "const", "contains", "default", "definitions", "dependencies", "enum",
                                         "exclusiveMaximum", "exclusiveMinimum", "if-then-else", "items", "maxItems",
                                         "maxLength", "maxProperties", "maximum", "minItems", "minLength",
                                         "minProperties", "minimum", "multipleOf", "not", "oneOf", "pattern",
                                         "patternProperties", "properties", "propertyNames", "ref", "required", "type",
                                         "uniqueItems"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "if-then-else" is shown as "if_then_else". The copy leaves
                           // the parameter alone, and the file is still found under its hyphens.
                           std::string name = param.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
