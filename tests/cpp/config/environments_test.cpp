/*
 * Runs the cases of environments.cases through the reader registered under each type name, so a
 * new type in that file needs an entry here too.
 */
#include <gtest/gtest.h>

#include "config/golden_cases.hpp"
#include "kvq/config/environments.hpp"

namespace {

using kvq::test::read_as;

TEST(Environments, GoldenReadingCases) {
  kvq::test::check_golden_cases("environments.cases", {
                                                          {"SimulationEnv", &read_as<kvq::config::SimulationEnv>},
                                                          {"BackTestEnv", &read_as<kvq::config::BackTestEnv>},
                                                      });
}

}  // namespace
