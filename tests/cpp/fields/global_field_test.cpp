/*
 * Exercises the parser for the two global fields and the parser that accepts no field: parsing,
 * rendering back to text, and the tagged documents both are stored as. Text goes through the
 * identifier grammar first, and the parser then gets the last component along with the whole name,
 * which carries the options. Rendering goes the other way and has to cope with a field that
 * belongs to another family. The document tests reach the parsers through the base class pointer,
 * so the tag decides which type is built.
 */
#include <gtest/gtest.h>

#include "kvq/base/panic.hpp"
#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::fields::DynField;
using kvq::fields::EmptyFieldParser;
using kvq::fields::GlobalField;
using kvq::fields::GlobalFieldParser;

// The text must fit the identifier grammar, because EXPECT_TRUE does not return on failure and the
// name is dereferenced right after it. For "all.pnl:{x=1}" the parser is handed "pnl" as the
// field, and finds x among the options of the full name.
std::expected<DynField, kvq::fields::FieldParseError> parse_global(const kvq::fields::FieldParser& parser,
                                                                   std::string_view text) {
  auto name = kvq::core::parse_composed_identifier(text);
  EXPECT_TRUE(name) << text;
  return parser.parse(name->components.back(), *name);
}

// A field of another family, as only a hand-made document can hand a parser.
struct OtherField final : kvq::fields::FieldOf<OtherField> {
  std::string debug_text() const override { return "Other"; }
  ks::Value write_body(const ks::WriteContext&) const override { return ks::Value::null(); }
  void hash(kvq::core::SipHasher13&) const override {}
  std::string_view type_tag() const override { return "Other"; }
  // The type has no state, so two instances are equal by definition.
  friend bool operator==(const OtherField&, const OtherField&) { return true; }
};

TEST(GlobalFieldParser, ParsesAndRendersTheTwoGlobalFields) {
  const GlobalFieldParser parser;
  for (std::string_view name : {"current_time", "last_update"}) {
    auto field = parse_global(parser, name);
    ASSERT_TRUE(field) << field.error().to_string();
    // Rendering must give back exactly the text that was parsed.
    EXPECT_EQ(parser.to_text(*field), name);
  }
  auto now = parse_global(parser, "current_time"), last = parse_global(parser, "last_update");
  // Equality depends on which of the two fields is held, not on the family alone, and two separate
  // parses of one name compare equal.
  EXPECT_FALSE(*now == *last);
  EXPECT_TRUE(*now == *parse_global(parser, "current_time"));
  EXPECT_EQ(now->get().debug_text(), "CurrentTime");
}

// Names are matched with their case, so Current_Time is unknown. Neither global field takes
// options, and when both sorts are given the named one is reported: {"1", x=2} complains about x
// although the positional one is written first. Positional parameters are counted from 0.
TEST(GlobalFieldParser, Refusals) {
  const GlobalFieldParser parser;
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"Current_Time", "Unknown field Current_Time"},
      {"pnl", "Unknown field pnl"},
      {"current_time:{x=1}", "Unknown named parameter x: 1"},
      {R"(last_update:{"1"})", "Unknown positional parameter 0: 1"},
      {R"(last_update:{"1", x=2})", "Unknown named parameter x: 2"},
  };
  for (const auto& [text, error] : cases) {
    auto field = parse_global(parser, text);
    ASSERT_FALSE(field) << text;
    EXPECT_EQ(field.error().to_string(), error);
  }
  // Callers can tell an unknown field from a parameter error by type, without comparing message
  // text.
  auto unknown = parse_global(parser, "pnl");
  EXPECT_NE(unknown.error().downcast<kvq::fields::UnknownField>(), nullptr);
}

// The field name is refused before the options matter: the error speaks of pnl, not of the
// parameter x.
TEST(EmptyFieldParser, KnowsNoField) {
  const EmptyFieldParser parser;
  auto field = parse_global(parser, "all.pnl:{x=1}");
  ASSERT_FALSE(field);
  EXPECT_EQ(field.error().to_string(), "Unknown field pnl");
}

TEST(FieldParsers, AFieldOfAnotherFamilyIsRefused) {
  const DynField other = DynField::make<OtherField>();
  const DynField now = DynField::make<GlobalField>(GlobalField::Kind::CurrentTime);
  std::string out;
  // render reports the mismatch as an error value, while to_text below panics on the same field.
  auto global = GlobalFieldParser().render(out, other);
  ASSERT_FALSE(global);
  EXPECT_EQ(global.error().message, "Parser was switched during runtime");
  EXPECT_FALSE(EmptyFieldParser().render(out, now));
  // Neither refused call may leave partial text in the caller's buffer.
  EXPECT_TRUE(out.empty());
  EXPECT_THROW(GlobalFieldParser().to_text(other), kvq::Panic);
  // Comparing fields of different families gives false and does not fail.
  EXPECT_FALSE(other == now);
}

TEST(FieldParsers, TaggedDocumentForms) {
  const std::unique_ptr<kvq::fields::FieldParser> global = std::make_unique<GlobalFieldParser>();
  const std::unique_ptr<kvq::fields::FieldParser> empty = std::make_unique<EmptyFieldParser>();
  // GlobalFieldParser is written as a record without fields, so its body follows the record form,
  // {} or []. EmptyFieldParser is a unit and its body is null.
  EXPECT_EQ(*ks::to_json(global), R"({"GlobalFieldParser":{}})");
  EXPECT_EQ(*ks::to_json(empty), R"({"EmptyFieldParser":null})");
  EXPECT_EQ(*ks::to_json(global, ks::JsonStyle::Compact, ks::WriteContext{ks::RecordForm::FieldArray}),
            R"({"GlobalFieldParser":[]})");

  using Parser = std::unique_ptr<kvq::fields::FieldParser>;
  // An expected string that starts with "!" is an error text; the others are the debug text of the
  // parser that was read. Unknown members and surplus elements are ignored for GlobalFieldParser,
  // but the unit accepts no map. The column shows how far reading had come: the refused map is
  // reported at column 20, the colon before its brace, while the refused 3 is reported at its own
  // column, 22.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {R"({"GlobalFieldParser":{"x":1}})", "GlobalFieldParser"},
      {R"({"GlobalFieldParser":[1,2]})", "GlobalFieldParser"},
      {R"({"EmptyFieldParser":null})", "EmptyFieldParser"},
      {R"({"EmptyFieldParser":{}})", "!invalid type: map, expected unit struct EmptyFieldParser at line 1 column 20"},
      {R"({"GlobalFieldParser":3})",
       "!invalid type: integer `3`, expected struct GlobalFieldParser at line 1 column 22"},
      {R"({})", "!expected externally tagged dyn FieldParser at line 1 column 2"},
  };
  for (const auto& [json, expected] : cases) {
    auto parser = ks::from_json<Parser>(json);
    EXPECT_EQ(parser ? (*parser)->debug_text() : "!" + parser.error().text(), expected) << json;
  }
  // An unregistered tag names the registered ones, whichever families are linked in.
  auto unknown = ks::from_json<Parser>(R"({"Nope":null})");
  ASSERT_FALSE(unknown);
  // Just the start of the message and one known tag are checked, because the full list depends on
  // what is linked into the test program.
  EXPECT_TRUE(unknown.error().text().starts_with("unknown variant `Nope`, expected one of `"))
      << unknown.error().text();
  EXPECT_NE(unknown.error().text().find("`GlobalFieldParser`"), std::string::npos);
}

}  // namespace
