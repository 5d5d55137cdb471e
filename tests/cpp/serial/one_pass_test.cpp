// Typed reading in one pass: the first failure ends the document, and a JSON
// error names the last character the reader consumed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "format_helpers.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace ks = kvq::serial;
using serial_test::Format;
using serial_test::outcome;
using serial_test::unhex;

namespace toy {
struct Toy {
  std::uint64_t a = 0;
  std::optional<std::string> b;
  std::vector<std::int32_t> c;
  static constexpr auto serial() {
    using namespace kvq::serial;
    // `b` may be absent; `c` may not, even though an empty vector would be a natural default, and
    // leaving it out gives "missing field `c`".
    return record<Toy>("Toy", field("a", &Toy::a), field("b", &Toy::b, Presence::Optional), field("c", &Toy::c));
  }
};
struct StrictXY {
  std::int64_t x = 0;
  double y = 0;
  static constexpr auto serial() {
    using namespace kvq::serial;
    // Unlike Toy, which skips a member it does not know, this record refuses one at its key. The
    // error lists the fields in this order.
    return record<StrictXY>("Strict", field("x", &StrictXY::x), field("y", &StrictXY::y)).deny_unknown_fields();
  }
};
// The member is unsigned so that {"a":-1} fails here and, being no string either, fits neither
// alternative of Either.
struct A {
  std::uint64_t a = 0;
  static constexpr auto serial() { return kvq::serial::record<A>("A", kvq::serial::field("a", &A::a)); }
};
struct Either {
  std::variant<A, std::string> v;
};
struct Rec {
  bool z = false;
  static constexpr auto serial() { return kvq::serial::record<Rec>("Rec", kvq::serial::field("z", &Rec::z)); }
};
// The alternatives stand in the order of the codec's `names`; a default-constructed value holds
// the monostate, which is Unit.
struct Tagged {
  std::variant<std::monostate, std::uint8_t, Rec> v;
};

// A record whose member has no default value, and a member with a codec of its own.
struct Name {
  // With no default constructor, an Agent cannot be created empty and filled in afterwards: the
  // reader needs a name in hand before it can build one.
  explicit Name(std::string t) : text(std::move(t)) {}
  std::string text;
};
struct Upper {  // reads text and keeps it upper-cased
  static std::expected<std::string, ks::Error> read(ks::Reader& r) {
    auto s = ks::read_string(r);
    // A failed read passes through unchanged. The cast to unsigned char matters because
    // std::toupper is undefined for a negative char, which bytes beyond ASCII can be.
    if (s)
      for (char& ch : *s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }
  // Writes the text as it stands; upper-casing happens on reading alone, so a lower-case value set
  // in code is written in lower case.
  static ks::Value write(const std::string& s, const ks::WriteContext&) { return ks::Value::text(s); }
};
struct Agent {
  Name name;
  std::string code;
  static constexpr auto serial() {
    using namespace kvq::serial;
    // `with` changes the codec of this one member; `name` still goes through the codec of its
    // type, declared below.
    return record<Agent>("Agent", field("name", &Agent::name), field("code", &Agent::code).with<Upper>());
  }
};
}  // namespace toy

// This and the codecs after it have to be declared before the first read or write that uses them,
// so they stand ahead of the tests.
template <>
struct ks::Codec<toy::Name> {
  static std::expected<toy::Name, Error> read(Reader& r) {
    return read_mapped<std::string>(r, [](std::string s) { return toy::Name(std::move(s)); });
  }
  static Value write(const toy::Name& n, const WriteContext&) { return Value::text(n.text); }
};

template <>
struct ks::Codec<toy::Either> {
  // An object {"a":1} gives an A and "x" gives a string. When neither fits, the error names the
  // enum alone, without either alternative's own failure.
  static std::expected<toy::Either, Error> read(Reader& r) {
    return read_untagged<toy::Either>(
        r, "Either", [](Reader& x) { return read_mapped<toy::A>(x, [](toy::A a) { return toy::Either{a}; }); },
        [](Reader& x) { return read_mapped<std::string>(x, [](std::string s) { return toy::Either{s}; }); });
  }
};

template <>
struct ks::Codec<toy::Tagged> {
  // The order is what `index()` counts by in the switch below and the order in which an unknown
  // variant's error lists the names.
  static constexpr std::string_view names[] = {"Unit", "New", "Rec"};
  static std::expected<toy::Tagged, Error> read(Reader& r) {
    return read_external<toy::Tagged>(r, "Tagged", names, [](VariantBody& b) -> std::expected<toy::Tagged, Error> {
      switch (b.index()) {
        case 0:
          // A unit variant has no value to keep, but reading it can still fail, so the result has
          // to be checked.
          if (auto u = b.unit(); !u) return std::unexpected(u.error());
          return toy::Tagged{};
        case 1: {
          auto n = b.newtype<std::uint8_t>();
          if (!n) return std::unexpected(n.error());
          return toy::Tagged{*n};
        }
        // Index 2, Rec: a name outside the list is refused as an unknown variant, so no other
        // index arrives here.
        default: {
          auto body = b.body("struct variant");
          if (!body) return std::unexpected(body.error());
          // Two stars: the first opens the expected, the second the handle to the reader, from
          // which the record is read as any other.
          return read_mapped<toy::Rec>(**body, [](toy::Rec rec) { return toy::Tagged{rec}; });
        }
      }
    });
  }
};

namespace {

template <class T>
std::string json(std::string_view text) {
  return outcome<T>(Format::Json, text);
}

TEST(OnePass, FirstFailureAndTheLastCharacterConsumed) {
  // The number is one past the largest i32. Its last digit stands in column 22, and the bracket
  // after it is not consumed.
  EXPECT_EQ(json<toy::Toy>(R"({"a":1,"c":[2147483648]})"),
            "invalid value: integer `2147483648`, expected i32 at line 1 column 22");
  // Column 17 is the closing quote of the second "a": the repeat is refused at the key, before its
  // value is read.
  EXPECT_EQ(json<toy::Toy>(R"({"a":1,"c":[],"a":2})"), "duplicate field `a` at line 1 column 17");
  EXPECT_EQ(json<toy::StrictXY>(R"({"a":1})"), "unknown field `a`, expected `x` or `y` at line 1 column 4");
  // The type error comes first: the syntax error after it is never reached.
  EXPECT_EQ(json<toy::Toy>(R"({"a":"x","c":[] garbage)"),
            "invalid type: string \"x\", expected u64 at line 1 column 8");
  // An array reads as a record by position, so the inner array lands on `a`. It is refused on
  // sight, unconsumed, which leaves the place at the outer bracket.
  EXPECT_EQ(json<toy::Toy>("[[]]"), "invalid type: sequence, expected u64 at line 1 column 1");
  EXPECT_EQ(json<toy::Toy>(R"({"a":1,"c":[1,2],"b":5})"),
            "invalid type: integer `5`, expected a string at line 1 column 22");
  EXPECT_EQ(json<toy::Toy>(R"({"a":1,)"), "EOF while parsing a value at line 1 column 7");
  EXPECT_EQ(json<toy::Either>(R"({"a":-1})"), "data did not match any variant of untagged enum Either");
  // A bare string names a variant without a payload, which New requires.
  EXPECT_EQ(json<toy::Tagged>(R"("New")"), "invalid type: unit variant, expected newtype variant");
}

TEST(OnePass, SkippedMembersAreCheckedForSyntaxOnly) {
  // 1e400 is beyond a double's range and the lone surrogate below is no character; both pass
  // because a skipped member is never turned into a value.
  EXPECT_EQ(json<toy::Toy>(R"({"a":1,"c":[],"zz":1e400})"), "ok");
  EXPECT_EQ(json<toy::Toy>(R"({"zz":"\ud800","a":1,"c":[]})"), "ok");
  EXPECT_EQ(json<toy::Toy>(R"({"zz":{"y":[1,{"q":null}]},"a":1,"c":[]})"), "ok");
  // Deep nesting in a skipped member needs no recursion.
  std::string deep = R"({"a":1,"c":[],"zz":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The nesting limit that applies to held values does not stop this either.
  EXPECT_EQ(json<toy::Toy>(deep), "ok");
  // Syntax is still checked, with the text's own errors.
  EXPECT_EQ(json<toy::Toy>(R"({"zz":[1,2,"a":1,"c":[]})"), "expected `,` or `]` at line 1 column 15");
  // The error falls on the comma in column 10, the first character that does not continue `true`.
  EXPECT_EQ(json<toy::Toy>(R"({"zz":tru,"a":1,"c":[]})"), "expected ident at line 1 column 10");
  EXPECT_EQ(json<toy::Toy>(R"({"zz":"\q","a":1,"c":[]})"), "invalid escape at line 1 column 9");
}

TEST(OnePass, PositionsAcrossLines) {
  // A line feed consumed just before the error puts it in column 0 of the next line.
  EXPECT_EQ(json<toy::Toy>("{\"a\":1,\n\"c\":[],\n\"a\":2}"), "duplicate field `a` at line 3 column 3");
  EXPECT_EQ(json<toy::Toy>("{\"a\":1,\"c\":[]\n}x"), "trailing characters at line 2 column 2");
  EXPECT_EQ(json<toy::Toy>("{\"a\":1\n}"), "missing field `c` at line 2 column 1");
  // An empty array is a positional record of length 0, found at the closing bracket.
  EXPECT_EQ(json<toy::Toy>("\n[]"), "invalid length 0, expected struct Toy with 3 elements at line 2 column 2");
}

TEST(OnePass, RecordsWithoutDefaultAndMembersWithTheirOwnCodec) {
  // The members come in the reverse of the record's order; writing below puts them back in the
  // record's.
  auto agent = ks::from_json<toy::Agent>(R"({"code":"ab","name":"n"})");
  ASSERT_TRUE(agent) << agent.error().text();
  EXPECT_EQ(agent->name.text, "n");
  EXPECT_EQ(agent->code, "AB");
  EXPECT_EQ(*ks::to_json(*agent), R"({"name":"n","code":"AB"})");
  EXPECT_EQ(json<toy::Agent>(R"({"name":"n"})"), "missing field `code` at line 1 column 12");
  auto positional = ks::from_json<toy::Agent>(R"(["n","x"])");
  ASSERT_TRUE(positional);
  // A member's own codec applies in the positional form too.
  EXPECT_EQ(positional->code, "X");
}

TEST(OnePass, YamlPlainScalarsAreTextWhereTextIsExpected) {
  auto t = ks::from_yaml<toy::Toy>("a: 1\nb: 5\nc: [1, 2]\n");
  ASSERT_TRUE(t) << t.error().text();
  // The same 5 is refused as text in JSON, where a number's type is fixed by its spelling.
  EXPECT_EQ(t->b, "5");
  auto quoted = ks::from_yaml<toy::Toy>("a: '1'\nc: []\n");
  // Quotes make a YAML scalar text, so '1' is no number. The place is where the value starts,
  // column 4, while the JSON reader would name its end.
  EXPECT_EQ(quoted.error().text(), "invalid type: string \"1\", expected u64 at line 1 column 4");
  // The same texts as JSON, with the YAML reader's places.
  EXPECT_EQ(outcome<toy::Toy>(Format::Yaml, R"({"a":1,"c":[],"a":2})"), "duplicate field `a` at line 1 column 15");
  EXPECT_EQ(outcome<toy::Either>(Format::Yaml, R"({"a":-1})"),
            "data did not match any variant of untagged enum Either");
}

TEST(OnePass, MessagePackTextAndBytes) {
  // A bin where text is expected is taken as text when it is UTF-8.
  auto t = ks::from_msgpack<toy::Toy>(unhex("83 a161 01 a162 c4026869 a163 90"));
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->b, "hi");
  // 0xff occurs nowhere in UTF-8, so this one-byte bin cannot become text.
  EXPECT_EQ(ks::from_msgpack<toy::Toy>(unhex("83 a161 01 a162 c401ff a163 90")).error().text(),
            "invalid value: byte array, expected a string");
  // Text that is not UTF-8 never reaches an error text as raw bytes.
  auto bad_key = ks::from_msgpack<toy::StrictXY>(unhex("81 a2ff61 01"));
  // The bad byte shows as U+FFFD, whose UTF-8 is EF BF BD. The literal is split before the "a"
  // because a hex escape takes every hex digit that follows it.
  EXPECT_EQ(bad_key.error().text(),
            "unknown field `\xEF\xBF\xBD"
            "a`, expected `x` or `y`");
  EXPECT_EQ(ks::from_msgpack<toy::Toy>(unhex("83 a161 01 a162 a1ff a163 90")).error().text(),
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
  // `c` expects a sequence, yet the bad text is reported first, ahead of the type mismatch.
  EXPECT_EQ(ks::from_msgpack<toy::Toy>(unhex("82 a161 01 a163 a1ff")).error().text(),
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(ks::from_msgpack<toy::Tagged>(unhex("a3 4eff77")).error().text(),
            "unknown variant `N\xEF\xBF\xBDw`, expected one of `Unit`, `New`, `Rec`");
  // The same texts as JSON, without places.
  EXPECT_EQ(outcome<toy::Toy>(Format::MsgPack, R"({"a":1,"c":[2147483648]})"),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(outcome<toy::Tagged>(Format::MsgPack, R"("New")"), "invalid type: unit variant, expected newtype variant");
}

TEST(OnePass, TaggedForms) {
  // In `{"New":7 , ...` the place is the space in column 9: an object for a variant holds a single
  // entry, and the comma is seen but not consumed. In {true:1} the name is read whole, so the
  // place is its last letter, column 5.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("Unit")", "ok"},
      {R"({"New":7})", "ok"},
      {R"({"Rec":{"z":true}})", "ok"},
      {R"({"New":300})", "invalid value: integer `300`, expected u8 at line 1 column 10"},
      {R"({"New":7 , "Unit":null})", "expected value at line 1 column 9"},
      {R"({"New":7)", "EOF while parsing an object at line 1 column 8"},
      // The variant's name is read as a value of its own, not as a member's key.
      {"{", "EOF while parsing a value at line 1 column 1"},
      {"{\\", "expected value at line 1 column 2"},
      {"{}", "expected value at line 1 column 2"},
      {"{1:2}", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"({{"New":-1 })", "invalid type: map, expected variant identifier at line 1 column 1"},
      {"{tUnit\" :\n[]}", "expected ident at line 1 column 3"},
      {"{true:1}", "invalid type: boolean `true`, expected variant identifier at line 1 column 5"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(json<toy::Tagged>(text), expected) << text;
  // Held back first, the same empty map gives the message alone.
  auto held = ks::from_value<toy::Tagged>(*ks::read_json("{}"));
  // A held value carries no places, so the error has none to add.
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().text(), "expected value");
  EXPECT_EQ(json<toy::Either>(R"({"a":1})"), "ok");
  EXPECT_EQ(json<toy::Either>(R"("x")"), "ok");
}

}  // namespace
