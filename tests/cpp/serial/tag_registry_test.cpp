/*
 * Checks a registry that picks a reader function by the single key of a JSON object and returns
 * the object that function builds. The sample readers parse only the body after the tag; the
 * registry handles the surrounding braces, the tag and their errors. Registration has to come
 * before reading, since the first read closes the registry to new tags.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kvq/base/panic.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/tag_registry.hpp"

namespace ks = kvq::serial;
using ks::Value;

namespace {

struct Protocol {
  // The registry's results are owned through pointers to this base, so deleting them needs a
  // virtual destructor.
  virtual ~Protocol() = default;
  virtual std::string tag() const = 0;
};
struct Native : Protocol {
  std::uint64_t fee = 0;
  std::string tag() const override { return "UniswapV3Native"; }
};
struct Binding : Protocol {
  std::string tag() const override { return "ProtocolBinding"; }
};

using Registry = ks::TagRegistry<std::unique_ptr<Protocol>>;

std::expected<std::unique_ptr<Protocol>, ks::Error> read_native(ks::Reader& body) {
  auto fee = ks::Codec<std::uint64_t>::read(body);
  if (!fee) return std::unexpected(fee.error());
  auto p = std::make_unique<Native>();
  p->fee = *fee;
  return p;
}

std::expected<std::unique_ptr<Protocol>, ks::Error> read_binding(ks::Reader& body) {
  // This tag carries no data, so its body must be null.
  if (auto r = ks::read_unit(body); !r) return std::unexpected(r.error());
  return std::make_unique<Binding>();
}

Registry protocols() {
  Registry r("Protocol");
  EXPECT_TRUE(r.add("UniswapV3Native", &read_native));
  EXPECT_TRUE(r.add("ProtocolBinding", &read_binding));
  return r;
}

// Gives the tag of the object built, or the error text, so one table can cover successes and
// failures.
std::string outcome(const Registry& r, std::string_view json) {
  ks::JsonReader reader(json);
  auto p = r.read(reader);
  return p ? (*p)->tag() : p.error().text();
}

TEST(TagRegistry, ReadsTheBodyOfTheRegisteredTag) {
  Registry r = protocols();
  // A second member is refused at the comma after the first, column 24, even though its tag is
  // registered.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"UniswapV3Native":3000})", "UniswapV3Native"},
      {R"({"ProtocolBinding":null})", "ProtocolBinding"},
      {R"({"UniswapV3Native":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 21"},
      {R"({"Other":1})", "unknown variant `Other`, expected `ProtocolBinding` or `UniswapV3Native` at line 1 column 8"},
      {R"({})", "expected externally tagged dyn Protocol at line 1 column 2"},
      {R"([])", "invalid type: sequence, expected dyn Protocol at line 1 column 0"},
      {R"({"ProtocolBinding":null,"UniswapV3Native":1})", "trailing characters at line 1 column 24"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(outcome(r, json), expected) << json;
}

TEST(TagRegistry, TagsAreListedInByteOrder) {
  Registry r("FieldParser");
  // The tags are added out of order, so the sorted list in the message cannot come from insertion
  // order. Four tags give "one of" with commas, where two are joined by "or".
  for (const char* tag : {"GlobalFieldParser", "AgentVariableParser", "AgentAnyProtocolFieldParser", "UniswapV3Parser"})
    ASSERT_TRUE(r.add(tag, &read_binding));
  EXPECT_EQ(outcome(r, R"({"X":null})"),
            "unknown variant `X`, expected one of `AgentAnyProtocolFieldParser`, `AgentVariableParser`, "
            "`GlobalFieldParser`, `UniswapV3Parser` at line 1 column 4");
}

TEST(TagRegistry, DuplicateTagsAndLateRegistration) {
  Registry r = protocols();
  // The failed add also marks the tag: reading it later repeats the error instead of using the
  // first reader. That read is also what makes the last add panic.
  auto dup = r.add("UniswapV3Native", &read_binding);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "non-unique tag of Protocol: \"UniswapV3Native\"");
  EXPECT_EQ(outcome(r, R"({"UniswapV3Native":1})"),
            "non-unique tag of Protocol: \"UniswapV3Native\" at line 1 column 18");
  // Registration must be complete before the first read.
  EXPECT_THROW((void)r.add("Late", &read_binding), kvq::Panic);
}

TEST(TagRegistry, WritesTheOneMemberForm) {
  EXPECT_EQ(*ks::write_json(ks::tagged("UniswapV3Native", Value::uint(3000))), R"({"UniswapV3Native":3000})");
}

}  // namespace
