// The runtime and data-source handles in the simulator's record: written as their
// marker texts, read from any text by binding to the process's runtime and
// configuration, refused in any other form.
#include <gtest/gtest.h>

#include <optional>

#include "kvq/market_data/engine_access/handle_codecs.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::market_data {
namespace {

namespace ks = kvq::serial;

TEST(HandleCodecs, RuntimeIsWrittenAsItsMarkerAndAnyTextBindsTheProcessRuntime) {
  const auto runtime = simulator_runtime();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(ks::to_json(*runtime), "\"StateRuntime\"");
  // Reading checks only that the JSON value is a string: the empty and unrelated texts must give
  // the same handle as the marker itself.
  for (const char* text : {R"("StateRuntime")", R"("")", R"("anything")"}) {
    const auto read = ks::from_json<StateRuntime>(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, *runtime) << text;
  }
}

TEST(HandleCodecs, DataSourceIsWrittenAsItsMarkerAndAnyTextBindsTheProcessConfiguration) {
  testing::ScratchDir dir;
  testing::write_file(dir / "connection.toml", "[proxy]\nurl = \"https://data.example\"\n");
  // Loaded before the read below, which has to find this very configuration to bind to.
  const auto config = tessarul_config_with_path(dir / "connection.toml");
  ASSERT_TRUE(config) << config.error().to_string();

  const TessarulDataSource source(*config);
  EXPECT_EQ(ks::to_json(source), "\"TessarulDataSource\"");
  // Absence belongs to the optional: it writes null, while a bare handle refuses null when read.
  EXPECT_EQ(ks::to_json(std::optional<TessarulDataSource>()), "null");
  const auto read = ks::from_json<std::optional<TessarulDataSource>>(R"("other text")");
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_TRUE(read->has_value());
  // Compares addresses, not contents, so a second configuration loaded from the same file would
  // fail here.
  EXPECT_EQ(&(*read)->config(), config->get());
}

TEST(HandleCodecs, OnlyTextsAreAccepted) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The column is how far the reader had got on refusing: 1 after the single digit, 4 after the
  // four letters of null, 0 for a map, refused at its opening brace.
  const Case cases[] = {
      {"1", "invalid type: integer `1`, expected a string at line 1 column 1"},
      {R"({"a":1})", "invalid type: map, expected a string at line 1 column 0"},
      {"null", "invalid type: null, expected a string at line 1 column 4"},
  };
  for (const auto& c : cases) {
    const auto runtime = ks::from_json<StateRuntime>(c.json);
    ASSERT_FALSE(runtime) << c.json;
    EXPECT_EQ(runtime.error().text(), c.error);
    // Both handles share one expected text per case, so the error must not name the handle's type.
    const auto source = ks::from_json<TessarulDataSource>(c.json);
    ASSERT_FALSE(source) << c.json;
    EXPECT_EQ(source.error().text(), c.error);
  }
}

}  // namespace
}  // namespace kvq::market_data
