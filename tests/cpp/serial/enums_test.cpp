// The enumeration forms on toy enums, each codec written the way a component
// writes its own: a table of variant names and the kit's helpers.
#include <gtest/gtest.h>

#include <variant>

#include "format_helpers.hpp"
#include "kvq/serial/enums.hpp"
#include "toy_records.hpp"

namespace ks = kvq::serial;
using serial_test::Format;
using serial_test::outcome;
using serial_test::Case;
using serial_test::check;
using ks::Error;
using ks::ReadContext;
using ks::Value;

namespace toy {
// Externally tagged: a unit, a newtype and a struct variant.
struct Shape {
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
  std::variant<std::uint64_t, std::string> env;  // "simulation" or "backtest"
};
}  // namespace toy

template <>
struct ks::Codec<toy::Shape> {
  static constexpr std::string_view names[] = {"Empty", "Circle", "Rect"};
  static std::expected<toy::Shape, Error> read(const Value& v, ReadContext& cx) {
    auto c = ks::read_external(v, cx, "Shape", names);
    if (!c) return std::unexpected(c.error());
    switch (c->index) {
      case 0:
        if (auto r = ks::expect_unit_body(*c, cx); !r) return std::unexpected(r.error());
        return toy::Shape{};
      case 1: {
        auto body = ks::expect_body(*c, cx, "newtype variant");
        if (!body) return std::unexpected(body.error());
        return ks::read_mapped<double>(**body, cx, [](double r) { return toy::Shape{r}; });
      }
      default: {
        auto body = ks::expect_body(*c, cx, "struct variant");
        if (!body) return std::unexpected(body.error());
        return ks::read_mapped<toy::Meta>(**body, cx, [](toy::Meta m) { return toy::Shape{m}; });
      }
    }
  }
};

template <>
struct ks::Codec<toy::Event> {
  static constexpr std::string_view names[] = {"Meta", "Settings"};
  static std::expected<toy::Event, Error> read(const Value& v, ReadContext& cx) {
    auto c = ks::read_internal(v, cx, "Event", "type", names);
    if (!c) return std::unexpected(c.error());
    if (c->index == 0) return ks::read_mapped<toy::Meta>(c->body, cx, [](auto m) { return toy::Event{m}; });
    return ks::read_mapped<toy::Settings>(c->body, cx, [](auto s) { return toy::Event{s}; });
  }
};

template <>
struct ks::Codec<toy::Amount> {
  static std::expected<toy::Amount, Error> read(const Value& v, ReadContext& cx) {
    return ks::read_untagged<toy::Amount>(
        v, cx, "Amount",
        [](const Value& x, ReadContext& c) {
          return ks::read_mapped<std::uint64_t>(x, c, [](auto n) { return toy::Amount{n}; });
        },
        [](const Value& x, ReadContext& c) {
          return ks::read_mapped<std::string>(x, c, [](auto t) { return toy::Amount{t}; });
        });
  }
};

template <>
struct ks::Codec<toy::Env> {
  static constexpr std::string_view names[] = {"simulation", "backtest"};
  static std::expected<toy::Env, Error> read(const Value& v, ReadContext& cx) {
    if (!v.is_map()) return std::unexpected(cx.invalid_type(v, "struct Env"));
    toy::Env out;
    Value rest = Value::map();
    rest.origin = v.origin;
    rest.end = v.end;
    bool has_name = false;
    for (std::size_t i = 0; i < v.member_count(); ++i) {
      if (v.key(i).as_text() == "name") {
        auto r = ks::read_value<std::string>(v.member(i), cx);
        if (!r) return std::unexpected(r.error());
        out.name = *r;
        has_name = true;
      } else {
        rest.insert(v.key(i), v.member(i));
      }
    }
    if (!has_name) return std::unexpected(cx.at_end(ks::errors::missing_field("name"), v));
    auto c = ks::read_flattened(rest, cx, "EnvKind", names);
    if (!c) return std::unexpected(c.error());
    for (std::size_t i = 0; i < rest.member_count(); ++i)
      if (i != c->member) return std::unexpected(cx.at(ks::errors::unknown_field_bare(rest.key(i).as_text()), rest.key(i)));
    auto assign = [&](auto value) {
      out.env = value;
      return out;
    };
    if (c->index == 0) return ks::read_mapped<std::uint64_t>(*c->body, cx, assign);
    return ks::read_mapped<std::string>(*c->body, cx, assign);
  }
};

namespace {

TEST(Enums, ExternallyTagged) {
  const Case cases[] = {
      {R"("Empty")", "ok", "ok", "ok"},
      {R"({"Empty":null})", "ok", "ok", "ok"},
      {R"({"Circle":2.5})", "ok", "ok", "ok"},
      {R"({"Rect":{"name":"a","symbol":"b","decimals":1}})", "ok", "ok", "ok"},
      {R"("Circle")", "invalid type: unit variant, expected newtype variant at line 1 column 1",
       "invalid type: unit variant, expected newtype variant at line 1 column 1",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"Empty":3})", "invalid type: integer `3`, expected unit at line 1 column 10",
       "invalid type: integer `3`, expected unit at line 1 column 10",
       "invalid type: integer `3`, expected unit"},
      {R"("Square")", "unknown variant `Square`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 1",
       "unknown variant `Square`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 1",
       "unknown variant `Square`, expected one of `Empty`, `Circle`, `Rect`"},
      {R"({"Nope":1})", "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 2",
       "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Rect` at line 1 column 2",
       "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Rect`"},
      {R"({})", "expected value at line 1 column 2",
       "invalid length 0, expected map with a single key at line 1 column 1",
       "invalid length 0, expected map with a single key"},
      {R"({"Circle":1,"Empty":null})", "expected value at line 1 column 13",
       "invalid length 2, expected map with a single key at line 1 column 1",
       "invalid length 2, expected map with a single key"},
      {R"(5)", "expected value at line 1 column 1",
       "invalid value: integer `5`, expected variant index 0 <= i < 3 at line 1 column 1",
       "invalid value: integer `5`, expected variant index 0 <= i < 3"},
      {R"(1.5)", "expected value at line 1 column 1", "invalid type: floating point `1.5`, expected enum Shape at line 1 column 1",
       "invalid type: floating point `1.5`, expected enum Shape"},
  };
  for (const Case& c : cases) check<toy::Shape>(c);
  // Variants named by index, as MessagePack writers may key them.
  auto s = ks::from_msgpack<toy::Shape>(serial_test::unhex("81 01 cb3ff8000000000000"));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(std::get<double>(s->v), 1.5);
}

TEST(Enums, InternallyTagged) {
  const Case cases[] = {
      {R"({"type":"Meta","name":"a","symbol":"b","decimals":1})", "ok", "ok", "ok"},
      {R"({"name":"n","type":"Settings"})", "ok", "ok", "ok"},
      {R"({"name":"n"})", "missing field `type` at line 1 column 12", "missing field `type` at line 1 column 1",
       "missing field `type`"},
      {R"({"type":"Settings","type":"Meta"})", "duplicate field `type` at line 1 column 20",
       "duplicate field `type` at line 1 column 20", "duplicate field `type`"},
      {R"({"type":"Other"})", "unknown variant `Other`, expected `Meta` or `Settings` at line 1 column 9",
       "unknown variant `Other`, expected `Meta` or `Settings` at line 1 column 9",
       "unknown variant `Other`, expected `Meta` or `Settings`"},
      {R"({"type":1.5})", "invalid type: floating point `1.5`, expected variant identifier at line 1 column 9",
       "invalid type: floating point `1.5`, expected variant identifier at line 1 column 9",
       "invalid type: floating point `1.5`, expected variant identifier"},
      {R"(["Meta"])", "invalid type: sequence, expected internally tagged enum Event at line 1 column 1",
       "invalid type: sequence, expected internally tagged enum Event at line 1 column 1",
       "invalid type: sequence, expected internally tagged enum Event"},
      // The body's own errors come through.
      {R"({"type":"Settings"})", "missing field `name` at line 1 column 19", "missing field `name` at line 1 column 1",
       "missing field `name`"},
  };
  for (const Case& c : cases) check<toy::Event>(c);
}

TEST(Enums, UntaggedTriesEachFormInOrder) {
  const Case cases[] = {
      {R"(5)", "ok", "ok", "ok"},
      {R"("5")", "ok", "ok", "ok"},
      {R"(-5)", "data did not match any variant of untagged enum Amount at line 1 column 2",
       "data did not match any variant of untagged enum Amount at line 1 column 1",
       "data did not match any variant of untagged enum Amount"},
      {R"({"a":[1,2]})", "data did not match any variant of untagged enum Amount at line 1 column 11",
       "data did not match any variant of untagged enum Amount at line 1 column 1",
       "data did not match any variant of untagged enum Amount"},
  };
  for (const Case& c : cases) check<toy::Amount>(c);
  auto a = ks::from_json<toy::Amount>("5");
  EXPECT_EQ(std::get<std::uint64_t>(a->v), 5u);  // the first form wins
}

TEST(Enums, FlattenedVariantAmongTheRecordKeys) {
  const Case cases[] = {
      {R"({"name":"x","backtest":"b"})", "ok", "ok", "ok"},
      {R"({"simulation":1,"name":"x"})", "ok", "ok", "ok"},
      {R"({"name":"x"})", "no variant of enum EnvKind found in flattened data at line 1 column 12",
       "no variant of enum EnvKind found in flattened data at line 1 column 1",
       "no variant of enum EnvKind found in flattened data"},
      // The second environment is a stray key; so is any other.
      {R"({"name":"x","simulation":1,"backtest":"b"})", "unknown field `backtest` at line 1 column 28",
       "unknown field `backtest` at line 1 column 28", "unknown field `backtest`"},
      {R"({"nmae":"x","name":"x","backtest":"b"})", "unknown field `nmae` at line 1 column 2",
       "unknown field `nmae` at line 1 column 2", "unknown field `nmae`"},
  };
  for (const Case& c : cases) check<toy::Env>(c);
}

TEST(Enums, Writing) {
  EXPECT_EQ(*ks::write_json(ks::external("Circle", Value::floating(2))), R"({"Circle":2.0})");
  EXPECT_EQ(*ks::write_json(ks::unit_variant("Empty")), R"("Empty")");
}

}  // namespace
