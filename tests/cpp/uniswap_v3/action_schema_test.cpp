// The payload schema is a golden file: the generated document must not drift.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kvq/serial/json.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"

namespace {

TEST(ActionSchemaTest, MatchesTheGoldenFile) {
  const std::string path = std::string(std::getenv("KVQ_FIXTURES")) + "/uniswap_v3/payload_schema.json";
  const std::string generated =
      kvq::serial::write_json(kvq::uniswap_v3::user_or_raw_schema(), kvq::serial::JsonStyle::Pretty).value() + "\n";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened again below. An update run therefore compares the generated text with
  // what it has just written.
  if (std::getenv("KVQ_UPDATE_GOLDEN") != nullptr) std::ofstream(path) << generated;
  std::ifstream in(path);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(generated, golden.str()) << "regenerate with KVQ_UPDATE_GOLDEN=1";
}

}  // namespace
