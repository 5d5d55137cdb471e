/*
 * Renders small templates through the engine and compares the text or the error message exactly.
 * One test replays a file of cases rendered beforehand by jinja2; the others hold their cases in
 * tables and cover escaping, the address filter and error positions. Template cases go through one
 * helper that builds a fresh engine, so no state passes from case to case, while the address
 * filter is also called directly. Failures are turned into text, which lets one comparison serve
 * both outcomes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kvq/market_data/template/sql_filters.hpp"
#include "kvq/market_data/template/template_engine.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::market_data {
namespace {

// A name other than the two listed, a misspelt one included, means no escaping.
TextEscaping escaping_named(std::string_view name) {
  if (name == "postgres") return TextEscaping::Postgres;
  if (name == "mysql") return TextEscaping::MySql;
  return TextEscaping::None;
}

// The filter is registered before the template is added. Syntax errors come from add_template and
// the rest from render; both leave through the same error type, so callers need not tell them
// apart.
std::expected<std::string, ErrorChain> render_once(std::string_view source, const serial::Value& context,
                                                   TextEscaping escaping = TextEscaping::None) {
  TemplateEngine engine(escaping);
  engine.add_filter("match_address_list", match_address_list);
  if (auto added = engine.add_template("template.sql", source); !added) return std::unexpected(added.error());
  return engine.render("template.sql", context);
}

// Every case that Python's jinja2 rendered before the suite ran: the query templates of
// the fixtures and generated ones, in the three escapings.
TEST(TemplateEngine, AgreesWithTheReferenceEngine) {
  // Without the variable the file is looked for in the current directory. A file that cannot be
  // opened gives no lines, and the check on the count below then fails.
  const char* work = std::getenv("KVQ_TEST_WORK");
  std::ifstream in(std::string(work ? work : ".") + "/templates.jsonl");
  // The count goes up in the loop's step, so cases left through `continue` are counted too.
  std::size_t count = 0, failures = 0;
  for (std::string line; std::getline(in, line); ++count) {
    auto c = serial::read_json(line);
    ASSERT_TRUE(c) << c.error().text();
    const std::string_view source = c->find("template")->as_text();
    auto got = render_once(source, *c->find("context"), escaping_named(c->find("escaping")->as_text()));
    const serial::Value& expected = *c->find("expected");
    // A null "expected" means the reference engine failed on the case, so this one must fail as
    // well. With a "message" the error has to end in it, which leaves room for the template name
    // and line in front; without one any error will do.
    if (expected.is_null()) {
      if (!got) {
        const serial::Value* message = c->find("message");
        if (message == nullptr || got.error().to_string().ends_with(message->as_text())) continue;
      }
    } else if (got && *got == expected.as_text()) {
      continue;
    }
    // Only the first five failures are printed in full; later ones just add to the total checked
    // at the end.
    if (++failures <= 5)
      ADD_FAILURE() << "case " << count << "\n"
                    << line << "\ngot: " << (got ? *got : "error " + got.error().to_string());
  }
  EXPECT_GT(count, 1000u);
  EXPECT_EQ(failures, 0u);
}

TEST(TemplateEngine, EscapesOutsideTextForItsServer) {
  auto context = serial::read_json(R"({"v": "it's \\ here", "n": 5, "nul": "a\u0000b"})");
  ASSERT_TRUE(context);
  struct Case {
    TextEscaping escaping;
    const char* text;
  } cases[] = {
      {TextEscaping::None, "'it's \\ here' 5"},
      {TextEscaping::Postgres, "'it''s \\ here' 5"},
      {TextEscaping::MySql, "'it''s \\\\ here' 5"},
  };
  // The quotes around the value belong to the template and stay as they are; only the printed
  // value is escaped. The quote in "it's" is doubled for both servers, the backslash for MySQL
  // alone, and the number prints as 5 in all three.
  for (const auto& c : cases) EXPECT_EQ(render_once("'{{ v }}' {{ n }}", *context, c.escaping), c.text);
  auto nul = render_once("'{{ nul }}'", *context, TextEscaping::Postgres);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().to_string(),
            "error rendering template.sql:1: text holds a NUL byte, which SQL text cannot carry");
}

// One address gives "= '...'", several give "in (...)", and letter case is kept. Entries that are
// not text, such as 7, are skipped, so [1, 2] ends as an empty list. One text that is not an
// address fails the whole list: "0X" and 38 digits has the length of a bare address, but X is no
// hex digit.
TEST(TemplateEngine, MatchAddressListAcceptsOnlyAddresses) {
  const std::string a = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";
  const std::string b = "00000000000000000000000000000000000000ff";
  struct Case {
    std::string list, result;
  } cases[] = {
      {"[\"" + a + "\"]", "= '" + a + "'"},
      {"[\"" + a + "\", 7, \"0x0x" + b + "\"]", "in ('" + a + "','0x" + b + "')"},
      {"[]", "error: Empty address list not supported by SQL"},
      {"[1, 2]", "error: Empty address list not supported by SQL"},
      {"\"" + a + "\"", "error: Filter `match_address_list` was called on an incorrect value: got `\"" + a +
                            "\"` but expected a Vec<Value>"},
      {"[\"0xab\"]", "error: Filter `match_address_list` was given a text that is not an address: \"0xab\""},
      {"[\"0X" + b.substr(2) + "\"]",
       "error: Filter `match_address_list` was given a text that is not an address: \"0X" + b.substr(2) + "\""},
      {"[\"" + b.substr(1) + "') OR ('1'='1\"]",
       "error: Filter `match_address_list` was given a text that is not an "
       "address: \"" +
           b.substr(1) + "') OR ('1'='1\""},
  };
  for (const auto& c : cases) {
    auto list = serial::read_json(c.list);
    ASSERT_TRUE(list);
    auto r = match_address_list(TemplateValue::of(*list), {});
    EXPECT_EQ(r ? r->value.as_text() : "error: " + r.error(), c.result) << c.list;
    // The result already holds its own SQL quotes, which the engine's escaping would double, so it
    // must come back marked.
    EXPECT_TRUE(!r || r->safe);
  }
}

TEST(TemplateEngine, ReportsSyntaxAndRenderErrorsWithTheirLine) {
  // With no variables at all, `y` is undefined when printed.
  const serial::Value empty = serial::Value::object();
  struct Case {
    std::string source, error;
  } cases[] = {
      {"a\n{% if x %}", "syntax error in template.sql:2: unexpected end of template, expected `endif`"},
      {"{{ x", "syntax error in template.sql:1: unexpected end of template, expected `}}`"},
      {"{% while %}", "syntax error in template.sql:1: unknown statement `while`"},
      {"{{ x is even }}", "syntax error in template.sql:1: no test named `even`"},
      {"{% if 1 %}{% else %}{% elif 2 %}{% endif %}", "syntax error in template.sql:1: unexpected `elif` after `else`"},
      {"\n\n{{ y }}", "error rendering template.sql:3: undefined value printed"},
      {"{{ 1 | nope }}", "error rendering template.sql:1: no filter named 'nope'"},
      {"{{ throw(message=\"db_version with provider not supported\") }}",
       "error rendering template.sql:1: db_version with provider not supported"},
      {[] {
         // A hundred nested operators, like the two hundred parentheses below, must end in a
         // syntax error rather than in unbounded recursion.
         std::string deep = "{% if ";
         for (int i = 0; i < 100; ++i) deep += "not ";
         return deep + "1 %}{% endif %}";
       }(),
       "syntax error in template.sql:1: expression nested too deeply"},
      {"{{ " + std::string(200, '(') + "1" + std::string(200, ')') + " }}",
       "syntax error in template.sql:1: expression nested too deeply"},
  };
  for (const auto& c : cases) {
    auto r = render_once(c.source, empty);
    // The "rendered " prefix keeps an unexpected success from matching an error text.
    EXPECT_EQ(r ? "rendered " + *r : r.error().to_string(), c.error) << c.source.substr(0, 60);
  }
}

}  // namespace
}  // namespace kvq::market_data
