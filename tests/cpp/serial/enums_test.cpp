// The enumeration forms on toy enums, each codec written the way a component
// writes its own: a table of variant names and the kit's helpers.
#include <gtest/gtest.h>

#include <variant>

#include "format_helpers.hpp"
#include "kvq/serial/enums.hpp"
#include "toy_records.hpp"

namespace ks = kvq::serial;
using ks::Error;
using ks::Value;
using serial_test::Case;
using serial_test::check;
using serial_test::Format;
using serial_test::outcome;

namespace toy {
// Externally tagged: a unit, a newtype and a struct variant.
struct Shape {
  // A default Shape holds monostate, which stands for "Empty". The three alternatives have
  // distinct types, so the codec picks one simply by the type it constructs from.
  std::variant<std::monostate, double, Meta> v;
};
// Internally tagged by "type".
struct Event {
  std::variant<Meta, Settings> v;
};
// Untagged: a number or a text.
struct Amount {
  std::variant<std::uint64_t, std::string> v;
};
// A record with a flattened enumeration: one of two keys beside "name".
struct Env {
  std::string name;
  // The key itself is not stored: a number means "simulation" and a text "backtest". A default Env
  // already holds the number 0, so the field alone cannot show whether a choice was read.
  std::variant<std::uint64_t, std::string> env;  // "simulation" or "backtest"
};
}  // namespace toy

template <>
struct ks::Codec<toy::Shape> {
  // The position in this table is the index that read() switches on, so reordering the names means
  // reordering the cases. The unknown variant message lists the names in this order too.
  static constexpr std::string_view names[] = {"Empty", "Circle", "Rect"};
  static std::expected<toy::Shape, Error> read(ks::Reader& r) {
    // read_external settles which variant is named and the lambda then reads only its body. An
    // unknown name such as "Square" is therefore refused without any case below dealing with it.
    return ks::read_external<toy::Shape>(r, "Shape", names, [](ks::VariantBody& b) -> std::expected<toy::Shape, Error> {
      switch (b.index()) {
        case 0:
          // The body is checked even though nothing in it is kept: "Empty" and {"Empty":null}
          // pass, while {"Empty":3} is refused here with "expected unit".
          if (auto u = b.unit(); !u) return std::unexpected(u.error());
          return toy::Shape{};
        case 1: {
          // A variant written as bare text has no body to read, so "Circle" alone ends in the
          // error returned below, while {"Circle":2.5} gives the radius 2.5.
          auto radius = b.newtype<double>();
          if (!radius) return std::unexpected(radius.error());
          return toy::Shape{*radius};
        }
        // With three names this can only be index 2, "Rect". A fourth name added to the table
        // would also land here and be read as a Meta until it gets its own case.
        default: {
          auto body = b.body("struct variant");
          if (!body) return std::unexpected(body.error());
          return ks::read_mapped<toy::Meta>(**body, [](toy::Meta m) { return toy::Shape{m}; });
        }
      }
    });
  }
};

template <>
struct ks::Codec<toy::Event> {
  // Index 0 must stay "Meta": read() tests for 0 and takes any other index as Settings.
  static constexpr std::string_view names[] = {"Meta", "Settings"};
  static std::expected<toy::Event, Error> read(ks::Reader& r) {
    // The tag may stand anywhere among the members, as in {"name":"n","type":"Settings"}, so the
    // body's type can be unknown while its members go by. They are collected in c->body and read
    // as a record once the tag is known.
    auto c = ks::read_internal(r, "Event", "type", names);
    if (!c) return std::unexpected(c.error());
    ks::ValueReader body(c->body);
    if (c->index == 0) return ks::read_mapped<toy::Meta>(body, [](auto m) { return toy::Event{m}; });
    return ks::read_mapped<toy::Settings>(body, [](auto s) { return toy::Event{s}; });
  }
};

template <>
struct ks::Codec<toy::Amount> {
  static std::expected<toy::Amount, Error> read(ks::Reader& r) {
    // The order of the two readers is the order of the attempts. For -5 the first fails because
    // the number is negative and the second because it is no text, so neither error is shown and
    // the fixed "did not match" message is returned.
    return ks::read_untagged<toy::Amount>(
        r, "Amount",
        [](ks::Reader& x) { return ks::read_mapped<std::uint64_t>(x, [](auto n) { return toy::Amount{n}; }); },
        [](ks::Reader& x) { return ks::read_mapped<std::string>(x, [](auto t) { return toy::Amount{t}; }); });
  }
};

// Written the way a document root with a flattened choice is read: the
// record's own keys in place, the others held back for the choice.
template <>
struct ks::Codec<toy::Env> {
  static constexpr std::string_view names[] = {"simulation", "backtest"};
  // Works in two passes: the first goes over the document, filling out.name and collecting the
  // other members in rest; the second picks the variant from rest, refuses whatever is left over
  // and reads the variant's value.
  static std::expected<toy::Env, Error> read(ks::Reader& r) {
    toy::Env out;
    Value rest = Value::map();
    bool has_name = false;
    // Called with the reader at a member's key. Each path has to take the key, step to the value
    // with map_value and then consume the value, or the next member would be read from the wrong
    // place.
    auto done = ks::read_members(r, "struct Env", [&](ks::Reader& m) -> ks::Step {
      auto key = m.text_scalar();
      if (!key) return std::unexpected(key.error());
      if ((*key)->as_text() == "name") {
        if (auto c = m.map_value(); !c) return c;
        has_name = true;
        return ks::read_into(m, out.name);
      }
      // The key is copied before the reader moves on to the value, so k does not depend on what
      // key points to afterwards.
      Value k = **key;
      if (auto c = m.map_value(); !c) return c;
      auto v = m.value();
      if (!v) return std::unexpected(v.error());
      rest.insert(std::move(k), std::move(*v));
      return {};
    });
    if (!done) return std::unexpected(done.error());
    // The flag is needed because an empty out.name could equally have been read from the document.
    // Testing it before the choice means that {} reports the missing name, not the missing
    // variant.
    if (!has_name) return std::unexpected(r.fail(ks::errors::missing_field("name")));
    // The result carries two different positions: c->index counts in names and selects the type,
    // c->member counts in rest and marks the one member that is accounted for.
    auto c = ks::read_flattened(rest, "EnvKind", names);
    if (!c) return std::unexpected(c.error());
    // With "name", "simulation" and "backtest" given, rest holds two members. The choice takes
    // member 0, so member 1 is refused as unknown field `backtest`. With several strays, the first
    // in rest is the one reported.
    for (std::size_t i = 0; i < rest.member_count(); ++i)
      if (i != c->member) return std::unexpected(ks::errors::unknown_field_bare(rest.key(i).as_text()));
    // One generic lambda serves both types, since the type of value decides which alternative is
    // set. It returns the whole record, so the name read in the first pass goes out with the
    // choice.
    auto assign = [&](auto value) {
      out.env = value;
      return out;
    };
    ks::ValueReader body(*c->body);
    if (c->index == 0) return ks::read_mapped<std::uint64_t>(body, assign);
    return ks::read_mapped<std::string>(body, assign);
  }
};

namespace {

// Each row gives the input, then the outcome from JSON, YAML and MessagePack. The formats differ
// mostly in the place: for "Square" JSON reports column 8, the end of the text, YAML column 1, its
// start, and MessagePack no place. Given two keys, JSON fails after the first body, while the
// others report the length 2.
TEST(Enums, ExternallyTagged) {
  const Case cases[] = {
      {R"("Empty")", "ok", "ok", "ok"},
      {R"({"Empty":null})", "ok", "ok", "ok"},
      {R"({"Circle":2.5})", "ok", "ok", "ok"},
      {R"({"Rect":{"name":"a","symbol":"b","decimals":1}})", "ok", "ok", "ok"},
      // Raised after the variant was read: the message alone.
      {R"("Circle")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant", "invalid type: unit variant, expected newtype variant"},
      {R"({"Empty":3})", "invalid type: integer `3`, expected unit at line 1 column 10",
       "invalid type: integer `3`, expected unit at line 1 column 10", "invalid type: integer `3`, expected unit"},
      {R"("Square")", "unknown variant `Square`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 8",
       "unknown variant `Square`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 1",
       "unknown variant `Square`, expected one of `Empty`, `Circle`, `Rect`"},
      // A name from the document is escaped between its backquotes.
      {R"("Sq`\r\u001b")",
       R"(unknown variant `Sq\`\r\u{1b}`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 13)",
       R"(unknown variant `Sq\`\r\u{1b}`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 1)",
       R"(unknown variant `Sq\`\r\u{1b}`, expected one of `Empty`, `Circle`, `Rect`)"},
      {R"({"Nope":1})", "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 7",
       "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 2",
       "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Rect`"},
      {R"({})", "expected value at line 1 column 2",
       "invalid length 0, expected map with a single key at line 1 column 1", "array had incorrect length, expected 0"},
      {R"({"Circle":1,"Empty":null})", "expected value at line 1 column 11",
       "invalid length 2, expected map with a single key at line 1 column 1", "array had incorrect length, expected 2"},
      {R"(5)", "expected value at line 1 column 1",
       "invalid value: integer `5`, expected variant index 0 <= i < 3 at line 1 column 1",
       "invalid value: integer `5`, expected variant index 0 <= i < 3"},
      {R"(1.5)", "expected value at line 1 column 1",
       "invalid type: floating point `1.5`, expected enum Shape at line 1 column 1",
       "invalid type: floating point `1.5`, expected variant identifier"},
  };
  for (const Case& c : cases) check<toy::Shape>(c);
  // Variants named by index, as MessagePack writers may key them.
  auto s = ks::from_msgpack<toy::Shape>(serial_test::unhex("81 01 cb3ff8000000000000"));
  // Index 1 is the table's second name, "Circle". The test stops here on failure because the next
  // line dereferences s.
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(std::get<double>(s->v), 1.5);
}

// Faults in the tag carry a place in JSON and YAML, whereas those found when the body is read as a
// record do not.
TEST(Enums, InternallyTagged) {
  const Case cases[] = {
      {R"({"type":"Meta","name":"a","symbol":"b","decimals":1})", "ok", "ok", "ok"},
      {R"({"name":"n","type":"Settings"})", "ok", "ok", "ok"},
      {R"({"name":"n"})", "missing field `type` at line 1 column 12", "missing field `type` at line 1 column 1",
       "missing field `type`"},
      {R"({"type":"Settings","type":"Meta"})", "duplicate field `type` at line 1 column 25",
       "duplicate field `type` at line 1 column 20", "duplicate field `type`"},
      {R"({"type":"Other"})", "unknown variant `Other`, expected `Meta` or `Settings` at line 1 column 15",
       "unknown variant `Other`, expected `Meta` or `Settings` at line 1 column 9",
       "unknown variant `Other`, expected `Meta` or `Settings`"},
      {R"({"type":1.5})", "invalid type: floating point `1.5`, expected variant identifier at line 1 column 11",
       "invalid type: floating point `1.5`, expected variant identifier at line 1 column 9",
       "invalid type: floating point `1.5`, expected variant identifier"},
      {R"(["Meta"])", "invalid type: sequence, expected internally tagged enum Event at line 1 column 0",
       "invalid type: sequence, expected internally tagged enum Event at line 1 column 1",
       "invalid type: sequence, expected internally tagged enum Event"},
      // The body's own errors come through, with the message alone: it was held back.
      {R"({"type":"Settings"})", "missing field `name`", "missing field `name`", "missing field `name`"},
  };
  for (const Case& c : cases) check<toy::Event>(c);
  // A key that is a container is held back with the body (whose record then
  // refuses it), not taken for the tag or its value.
  auto e = ks::from_msgpack<toy::Event>(serial_test::unhex("83 9101 02 a474797065 a853657474696e6773 a46e616d65 a16e"));
  // Getting the record's complaint rather than a missing `type` shows that the tag was still found
  // after the odd key.
  EXPECT_EQ(e.error().text(), "invalid type: sequence, expected field identifier");
}

TEST(Enums, UntaggedTriesEachFormInOrder) {
  const Case cases[] = {
      {R"(5)", "ok", "ok", "ok"},
      {R"("5")", "ok", "ok", "ok"},
      {R"(-5)", "data did not match any variant of untagged enum Amount",
       "data did not match any variant of untagged enum Amount",
       "data did not match any variant of untagged enum Amount"},
      {R"({"a":[1,2]})", "data did not match any variant of untagged enum Amount",
       "data did not match any variant of untagged enum Amount",
       "data did not match any variant of untagged enum Amount"},
  };
  for (const Case& c : cases) check<toy::Amount>(c);
  // A syntax error inside the held-back value is the reader's, with its place.
  EXPECT_EQ(outcome<toy::Amount>(Format::Json, R"({"a":[1,2})"), "expected `,` or `]` at line 1 column 10");
  // An "ok" outcome does not tell which form was taken, so the alternative is looked at
  // separately.
  auto a = ks::from_json<toy::Amount>("5");
  EXPECT_EQ(std::get<std::uint64_t>(a->v), 5u);  // the first form wins
}

// The accepted rows put the choice both after and before "name", as the order of the keys must not
// matter. Only the missing `name` row has a place, since that error is raised on the document's
// reader and not on the held-back keys.
TEST(Enums, FlattenedVariantAmongTheRecordKeys) {
  const Case cases[] = {
      {R"({"name":"x","backtest":"b"})", "ok", "ok", "ok"},
      {R"({"simulation":1,"name":"x"})", "ok", "ok", "ok"},
      // Judged on the held-back keys: the message alone.
      {R"({"name":"x"})", "no variant of enum EnvKind found in flattened data",
       "no variant of enum EnvKind found in flattened data", "no variant of enum EnvKind found in flattened data"},
      // The second environment is a stray key; so is any other.
      {R"({"name":"x","simulation":1,"backtest":"b"})", "unknown field `backtest`", "unknown field `backtest`",
       "unknown field `backtest`"},
      {R"({"nmae":"x","name":"x","backtest":"b"})", "unknown field `nmae`", "unknown field `nmae`",
       "unknown field `nmae`"},
      {R"({"simulation":1})", "missing field `name` at line 1 column 16", "missing field `name` at line 1 column 1",
       "missing field `name`"},
  };
  for (const Case& c : cases) check<toy::Env>(c);
}

TEST(Enums, Writing) {
  // The whole number 2 is written as 2.0, so the text still shows a float.
  EXPECT_EQ(*ks::write_json(ks::external("Circle", Value::floating(2))), R"({"Circle":2.0})");
  EXPECT_EQ(*ks::write_json(ks::unit_variant("Empty")), R"("Empty")");
}

}  // namespace
