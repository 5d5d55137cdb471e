/*
 * Pins the wording of the simulator's errors: the message a SimulatorError prints, its debug form,
 * and what happens to both when causes are attached. Causes behave differently by carrier: an
 * ErrorReport shows its outermost message and keeps the rest for the debug form, while an
 * ErrorChain prints every message. The ErrorReport tests go the other way, wrapping typed and
 * foreign errors and asking for the typed one back. Texts are compared whole, so a change of
 * punctuation or field order fails here.
 */
#include <gtest/gtest.h>

#include "kvq/base/try.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::sim {
namespace {

// The entry's empty first part shows up in the debug form as an empty pair of quotes.
core::ValidationReport two_failures() {
  core::ValidationReport report;
  report.add({}, "lower than 0");
  return report;
}

TEST(SimulatorError, EveryVariantPrintsItsMessageAndDebugForm) {
  struct Case {
    SimulatorError error;
    const char* text;
    const char* debug;
  };
  // Debug forms are not uniform, so each is spelled out: IO and Async quote their text, Generic
  // leaves it bare, and EnvironmentVariable puts the source before the name. The byte 0xff is not
  // valid UTF-8 and comes out as the replacement character, bytes ef bf bd, in both forms. A
  // ForeignError carries its messages and its debug text separately, hence the two spellings in
  // the Spot row.
  const Case cases[] = {
      {SimulatorError::environment_variable("TESSARUL_CONFIG", EnvVarFailure::not_present()),
       "Environment variable TESSARUL_CONFIG: environment variable not found",
       "EnvironmentVariable { source: NotPresent, name: \"TESSARUL_CONFIG\" }"},
      {SimulatorError::environment_variable("X", EnvVarFailure::not_unicode("a\xff")),
       "Environment variable X: environment variable was not valid unicode: \"a\xef\xbf\xbd\"",
       "EnvironmentVariable { source: NotUnicode(\"a\xef\xbf\xbd\"), name: \"X\" }"},
      {SimulatorError::under_range_block_retrieve(), "Cannot retrieve block info before first known block",
       "UnderRangeBlockRetrieve"},
      {SimulatorError::pool_not_found("Asset { address: 0xab }"), "Pool not found: Asset { address: 0xab }",
       "PoolNotFound(Asset { address: 0xab })"},
      {SimulatorError::io("No such file"), "IO: No such file", "IO(\"No such file\")"},
      {SimulatorError::async("task 3 was cancelled"), "Async: task 3 was cancelled", "Async(\"task 3 was cancelled\")"},
      {SimulatorError::connection("refused"), "Connection error: refused", "Connection(\"refused\")"},
      {SimulatorError::generic("no runtime"), "Generic error: no runtime", "Generic(no runtime)"},
      {SimulatorError::tessarul("bad row"), "Tessarul error: bad row", "Tessarul(\"bad row\")"},
      {SimulatorError::unvalidated_field(two_failures()),
       "Unvalidated field in report: Report { errors: [(\"\", \"lower than 0\")] }",
       "UnvalidatedField(Report { errors: [(\"\", \"lower than 0\")] })"},
      {SimulatorError::proxy(), "Proxy error", "Proxy"},
      {SimulatorError::json(serial::Error("expected value")), "JSON error: expected value", "Json(\"expected value\")"},
      {SimulatorError::spot(ForeignError{{"No path from WETH to USDC"}, "NoPath { from: \"WETH\", to: \"USDC\" }"}),
       "Spot error: No path from WETH to USDC", "Spot(NoPath { from: \"WETH\", to: \"USDC\" })"},
      {SimulatorError::unknown_agent("bob"), "Unknown agent: bob", "UnknownAgent(\"bob\")"},
      {SimulatorError::invalid_timestamp(-5), "Invalid timestamp: -5", "InvalidTimeStamp(-5)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(SimulatorError, GenericShowsOnlyTheOutermostMessageOfItsChain) {
  auto inner = ErrorReport::msg("connection reset").context("Error in token_info");
  const auto error = SimulatorError::generic(inner);
  EXPECT_EQ(error.to_string(), "Generic error: Error in token_info");
  // A single cause is listed without a number; GathersContextOutermostFirst shows two causes
  // numbered 0 and 1.
  EXPECT_EQ(error.debug(), "Generic(Error in token_info\n\nCaused by:\n    connection reset)");
}

// A chain carried whole prints every message, and gives them back apart as a chain
// of the same text; every other error is one message.
TEST(SimulatorError, AChainCarriedWholeKeepsItsMessagesApart) {
  const auto error = SimulatorError::generic(ErrorChain("connection refused").context("Failed to send request"));
  EXPECT_EQ(error.to_string(), "Generic error: Failed to send request: connection refused");
  EXPECT_EQ(error.debug(), "Generic(Failed to send request: connection refused)");
  // The prefix joins the outermost message instead of becoming a message of its own, so two
  // messages stay two.
  EXPECT_EQ(error.to_chain().messages(),
            (std::vector<std::string>{"Generic error: Failed to send request", "connection refused"}));
  EXPECT_EQ(error.to_chain().to_string(), error.to_string());

  // Unlike the ErrorChain above, a report loses its cause here: `connection reset` does not reach
  // to_chain().
  const auto report = SimulatorError::generic(ErrorReport::msg("connection reset").context("Error in token_info"));
  EXPECT_EQ(report.to_chain().messages(), std::vector<std::string>{"Generic error: Error in token_info"});
  EXPECT_EQ(SimulatorError::proxy().to_chain().messages(), std::vector<std::string>{"Proxy error"});
}

TEST(SimulatorError, GenericsListsItsFailuresInDebugForm) {
  const auto error = SimulatorError::generics({ErrorReport::msg("a failed"), ErrorReport::msg("b failed")});
  EXPECT_EQ(error.to_string(), "Generic errors: [a failed, b failed]");
  EXPECT_EQ(error.errors().size(), 2U);
  EXPECT_EQ(SimulatorError::generics({}).to_string(), "Generic errors: []");
  EXPECT_TRUE(SimulatorError::proxy().errors().empty());
}

TEST(ErrorReport, GathersContextOutermostFirst) {
  // Each context() call wraps what is already there, so the last one added, `run_to_dict`, becomes
  // the outermost.
  auto report = ErrorReport(SimulatorError::under_range_block_retrieve()).context("timestamps").context("run_to_dict");
  EXPECT_EQ(report.to_string(), "run_to_dict");
  EXPECT_EQ(report.alternate(), "run_to_dict: timestamps: Cannot retrieve block info before first known block");
  EXPECT_EQ(report.debug(),
            "run_to_dict\n\nCaused by:\n    0: timestamps\n    1: Cannot retrieve block info before first known block");
  // The typed error is still found beneath two layers of context. ASSERT ends the test before the
  // next line would dereference a null pointer.
  ASSERT_NE(report.simulator_error(), nullptr);
  EXPECT_EQ(report.simulator_error()->kind(), SimulatorError::Kind::UnderRangeBlockRetrieve);
  EXPECT_EQ(ErrorReport::msg("plain").simulator_error(), nullptr);
}

TEST(ErrorReport, CarriesAForeignErrorsChain) {
  const ErrorReport report(ForeignError{{"outer", "inner"}, "Outer(Inner)"});
  EXPECT_EQ(report.alternate(), "outer: inner");
  EXPECT_EQ(report.simulator_error(), nullptr);
}

Result<int> fails_typed() { return std::unexpected(SimulatorError::proxy()); }
// KVQ_TRY yields the value of a successful Result and otherwise returns the error from the
// enclosing function, so the addition is not reached here.
Result<int> passes_up() {
  const int value = KVQ_TRY(fails_typed());
  return value + 1;
}

TEST(ErrorReport, TypedErrorsPassUpThroughResults) {
  const auto result = passes_up();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Proxy error");
}

}  // namespace
}  // namespace kvq::sim
