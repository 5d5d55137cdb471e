// The build's checks over a document's actions (the watch for actions that never ran,
// the check of the position labels conditions read) grow linearly with the actions of
// one agent: ten times the actions cost at most twelve times the work of each kind.
// Counted by the checks themselves, never timed.
#include "kvq/engine/state/action_check_work.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvq/config/config_file.hpp"

#include "engine/document_simulator.hpp"
#include "engine/many_actions_document.hpp"

namespace kvq::engine {
namespace {

std::string example_folder_of_counts() {
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  return std::string(fixtures ? fixtures : "tests/fixtures") + "/../../examples";
}

// The work of building the example with `actions` more actions in one agent.
ActionCheckWork work_of_build(std::size_t actions) {
  const std::string text =
      testing::with_many_actions(testing::read_text(example_folder_of_counts() + "/simulation.yaml"), actions, 1);
  const auto document = config::ConfigFile::from_yaml(text);
  EXPECT_TRUE(document) << document.error().text();
  if (!document) return {};
  action_check_work() = {};
  const auto simulator = testing::simulator_from_document(
      document->config, testing::cached_market_data(example_folder_of_counts() + "/market_data_cache", std::nullopt));
  EXPECT_TRUE(simulator) << simulator.error().alternate();
  return action_check_work();
}

TEST(ActionCheckWork, TenTimesTheActionsOfOneAgentCostAtMostTwelveTimesTheWork) {
  const ActionCheckWork few = work_of_build(2'000);
  const ActionCheckWork many = work_of_build(20'000);
  struct Kind {
    const char* name;
    std::uint64_t ActionCheckWork::* count;
  };
  for (const Kind kind : {Kind{"name comparisons", &ActionCheckWork::name_comparisons},
                          Kind{"payloads read", &ActionCheckWork::payloads_read},
                          Kind{"label comparisons", &ActionCheckWork::label_comparisons},
                          Kind{"record moves", &ActionCheckWork::record_moves}})
    EXPECT_LE(many.*kind.count, 12 * (few.*kind.count)) << kind.name << ": " << few.*kind.count << " at 2,000";
  // Each action is watched, by a look-up of its name at least; the label check takes the
  // labels as the pool's judge read them, reading no payload again.
  EXPECT_GE(few.name_comparisons, 2'000u);
  EXPECT_EQ(many.payloads_read, 0u);
}

}  // namespace
}  // namespace kvq::engine
