// The rule walk over whole documents and the pool factory's entry checks, against
// golden findings in tests/fixtures/config/.
#include <gtest/gtest.h>

#include "golden_cases.hpp"
#include "kvq/config/config_file.hpp"
#include "kvq/config/document_checks.hpp"
#include "kvq/config/uniswap_v3_checks.hpp"

namespace kvq::config {
namespace {

using test::GoldenReaders;

// "no findings", or the printed findings.
std::pair<bool, std::string> findings_text(const core::ValidationReport& report) {
  if (report.empty()) return {true, "no findings"};
  return {false, report.to_string()};
}

std::pair<bool, std::string> document_findings(const std::string& format, std::string_view text) {
  auto document = format == "json" ? ConfigFile::from_json(text) : ConfigFile::from_yaml(text);
  if (!document) return {false, "the document does not read: " + document.error().text()};
  return findings_text(validate(document->config));
}

std::pair<bool, std::string> entry_findings(const std::string&, std::string_view text) {
  auto entry = serial::from_json<uniswap_v3::UniswapV3Protocol>(text);
  if (!entry) return {false, "the entry does not read: " + entry.error().text()};
  return findings_text(validate_uniswap_v3_protocol(*entry));
}

TEST(DocumentChecksTest, GoldenDocuments) {
  test::check_golden_cases("document_findings.cases", GoldenReaders{{"Document", &document_findings}});
}

TEST(DocumentChecksTest, GoldenPoolFactoryEntries) {
  test::check_golden_cases("uniswap_v3_findings.cases", GoldenReaders{{"UniswapV3Protocol", &entry_findings}});
}

// The example a user starts from keeps every rule.
TEST(DocumentChecksTest, ExampleDocumentHasNoFinding) {
  auto document = ConfigFile::from_yaml(test::config_fixture("../../../examples/simulation.yaml"));
  ASSERT_TRUE(document) << document.error().text();
  EXPECT_EQ(validate(document->config).to_string(), "");
}

}  // namespace
}  // namespace kvq::config
