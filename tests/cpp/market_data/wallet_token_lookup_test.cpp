// Wallets' token lookups from market data: a configuration that failed to load gives
// `Generic` before any call and leaves the wallet its default metadata; a found token
// gives its decimals, and the second wallet holding it is served from the cache file.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "kvq/market_data/engine_access/wallet_token_lookup.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

// Cache file names from the independent hash of make_cache_names.py.
constexpr const char* kUsdcCall = "token_info(blockchain = Ethereum, descriptor = USDC)";
constexpr const char* kUsdcFile = "token_info-1D6F444AC248CC64";
constexpr const char* kNopeCall = "token_info(blockchain = Ethereum, descriptor = NOPE)";
constexpr const char* kNopeFile = "token_info-AE21387F092B5972";

wallet::TokenSymbol symbol(std::string_view text) { return *wallet::TokenSymbol::create(text); }

std::string metadata_text(const std::expected<wallet::TokenMetadata, wallet::TokenMetadataError>& m) {
  if (!m) return "error: " + m.error().to_string();
  return std::string(m->name.as_str()) + "/" + std::string(m->symbol.as_str()) + "/" + std::to_string(m->decimals);
}

TEST(WalletTokenLookup, UnavailableConfigurationIsGenericAndWalletsFallBack) {
  const DataSourceProvider broken = [] {
    return std::expected<TessarulDataSource, ErrorChain>(
        std::unexpected(ErrorChain("Tessarul error: connection file missing")));
  };
  const auto found = BuildLookups(broken).token_info("USDC");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), sim::SimulatorError::Kind::Generic);
  EXPECT_EQ(found.error().to_string(), "Generic error: Tessarul error: connection file missing");

  MarketTokenInfoLookup lookup(broken);
  EXPECT_EQ(metadata_text(wallet::fetch_token_metadata(symbol("WETH"), lookup)), "WETH coin/WETH/18");
  EXPECT_EQ(metadata_text(wallet::fetch_token_metadata(symbol("NOPE"), lookup)), "error: Unknown token symbol NOPE");
}

TEST(WalletTokenLookupDb, SecondWalletReadsTheRecordedAnswer) {
  KVQ_REQUIRE_SERVERS();
  testing::ScratchDir dir, cache;
  CacheLoggerSettings settings;
  settings.cache_dir = cache.path();
  settings.log_file = dir / "calls.log";
  settings.correlation_id = "t";
  DirectConnectionDescriptor connection;
  connection.starrocks = test::server(DbKind::StarRocks);
  const auto config = std::make_shared<const TessarulConfig>(TessarulConfig{settings, connection});
  for (int wallet = 0; wallet < 2; ++wallet) {
    // A build of its own each time: one build's lookups ask for each token once.
    MarketTokenInfoLookup lookup([config] { return std::expected<TessarulDataSource, ErrorChain>(config); });
    EXPECT_EQ(metadata_text(wallet::fetch_token_metadata(symbol("USDC"), lookup)), "USDC coin/USDC/6");
    // No such token: an absent record, cached like a found one.
    EXPECT_EQ(metadata_text(wallet::fetch_token_metadata(symbol("NOPE"), lookup)), "error: Unknown token symbol NOPE");
  }
  // The CALL lines without their heads, durations and cache directory.
  std::vector<std::string> lines;
  std::istringstream in(testing::read_file(dir / "calls.log"));
  for (std::string line; std::getline(in, line);) {
    line = std::regex_replace(line.substr(line.find("CALL ") + 5), std::regex(R"( in \d+_ms)"), "");
    lines.push_back(std::regex_replace(line, std::regex(" " + cache.path() + "/"), " "));
  }
  const auto line = [](const char* call, const char* outcome, const char* file) {
    return std::string(call) + " -> Success [" + outcome + " " + file + "]";
  };
  EXPECT_EQ(lines, (std::vector<std::string>{line(kUsdcCall, "Write", kUsdcFile), line(kNopeCall, "Write", kNopeFile),
                                             line(kUsdcCall, "Read", kUsdcFile), line(kNopeCall, "Read", kNopeFile)}));
  EXPECT_EQ(cache.entries(), (std::vector<std::string>{kUsdcFile, kNopeFile}));
}

}  // namespace
}  // namespace kvq::market_data
