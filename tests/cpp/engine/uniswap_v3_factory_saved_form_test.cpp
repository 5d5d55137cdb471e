// The built-in factory's saved form, the record "UniswapV3Factory" {"id"}, written
// through the factory interface in every form and read back, and the documents its
// reader refuses.
#include <gtest/gtest.h>

#include <string>

#include "core/document_forms.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::engine {
namespace {

namespace ks = kvq::serial;

// Writing goes through the ProtocolFactory reference, so the override has to be reached by virtual
// dispatch, while reading names the concrete type.
TEST(UniswapV3FactorySavedForm, WritesTheIdInEveryFormAndReadsItBack) {
  struct Case {
    ks::RecordForm form;
    bool msgpack;
    std::string written;
  };
  // In MessagePack, 0x81 opens a map of one entry, 0xa2 a two-byte string ("id") and 0xa7 a
  // seven-byte string ("pools_b"); 0x91 opens an array of one element. A hex escape swallows every
  // hex digit that follows it, so a name starting with a to f or a digit would need its literal
  // split after the escape.
  const Case cases[] = {
      {ks::RecordForm::FieldMap, false, R"({"id":"pools_b"})"},
      {ks::RecordForm::FieldArray, false, R"(["pools_b"])"},
      {ks::RecordForm::FieldMap, true, "\x81\xa2id\xa7pools_b"},
      {ks::RecordForm::FieldArray, true, "\x91\xa7pools_b"},
  };
  const UniswapV3Factory saved(*core::Identifier::create("pools_b"));
  const config::ProtocolFactory& factory = saved;
  for (const Case& c : cases) {
    auto value = factory.write(ks::WriteContext{.form = c.form, .human_readable = !c.msgpack});
    ASSERT_TRUE(value) << value.error().text();
    const std::string written = c.msgpack ? *ks::write_msgpack(*value) : *ks::write_json(*value);
    EXPECT_EQ(written, c.written);
    auto back = c.msgpack ? ks::from_msgpack<UniswapV3Factory>(written) : ks::from_json<UniswapV3Factory>(written);
    ASSERT_TRUE(back) << c.written << ": " << back.error().text();
    // The debug text contains the id, so comparing it checks the value read back and not just that
    // reading succeeded.
    EXPECT_EQ(back->debug_text(), R"(UniswapV3Factory { id: Identifier("pools_b") })") << c.written;
  }
  // Keys beside "id" are skipped.
  auto other = ks::from_json<UniswapV3Factory>(R"({"note": 1, "id": "uniswap_v3"})");
  ASSERT_TRUE(other) << other.error().text();
  EXPECT_EQ(other->id().as_str(), "uniswap_v3");
}

TEST(UniswapV3FactorySavedForm, RefusesFaultyDocuments) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The one-element form is full after "a", so a second element is reported as trailing characters
  // and not as a wrong length. The hyphen in "uniswap-v3" is what breaks the identifier pattern.
  const Case cases[] = {
      {R"({})", "missing field `id`"},
      {R"({"id": "a", "id": "b"})", "duplicate field `id`"},
      {R"([])", "invalid length 0, expected struct UniswapV3Factory with 1 element"},
      {R"(["a", "b"])", "trailing characters"},
      {R"({"id": "uniswap-v3"})", "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {R"({"id": 3})", "invalid type: integer `3`, expected a string"},
      {R"("uniswap_v3")", "invalid type: string \"uniswap_v3\", expected struct UniswapV3Factory"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::json_error<UniswapV3Factory>(c.json), c.error) << c.json;

  // 0x80 is an empty map and 0x90 an empty array, so the two record forms fail differently on the
  // same lack of an id.
  const std::pair<std::string, const char*> packed[] = {
      {"\x80", "missing field `id`"},
      {"\x90", "invalid length 0, expected struct UniswapV3Factory with 1 element"},
  };
  for (const auto& [bytes, error] : packed) {
    auto read = ks::from_msgpack<UniswapV3Factory>(bytes);
    ASSERT_FALSE(read) << error;
    EXPECT_EQ(read.error().text(), error);
  }
}

}  // namespace
}  // namespace kvq::engine
