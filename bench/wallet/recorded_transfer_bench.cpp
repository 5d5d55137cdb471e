// A protocol's credit to a wallet during a transaction, recorded in the request's
// change log and then undone, as for a failed request.
#include <benchmark/benchmark.h>

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/sim/address_book.hpp"

namespace {

using namespace kvq;

struct Fixture {
  sim::AddressBook book;
  core::EthAddr address;
  core::TokenSymbol usdc = *core::TokenSymbol::create("USDC");
  core::TokenSymbol dai = *core::TokenSymbol::create("DAI");

  explicit Fixture(int agents) {
    for (int i = 0; i < agents; ++i) {
      const auto name = *core::Identifier::create("agent_" + std::to_string(i));
      wallet::Wallet w{{}, {}, {}, name, {}, {}};
      w.holdings.insert_or_assign(usdc, decimal::Decimal(5'000'000));
      address = *sim::create_wallet(book, name, std::move(w));
    }
  }
};

// One request's credit through the address book's change log, undone at once.
void collect_and_revert(benchmark::State& state, Fixture& f, const core::TokenSymbol& token) {
  const decimal::Decimal amount(1500);
  for (auto _ : state) {
    revertible::RevertibleLog<revertible::change_t<sim::AddressBook>> log;
    sim::AddressBookView view(f.book, log.recorder());
    const auto wallet = sim::wallet_mut(view, f.address);
    if (!wallet) {
      state.SkipWithError("the fixture's wallet is missing");
      return;
    }
    wallet::collect_to_wallet(*wallet, token, amount, "UniswapV3 collect wallet");
    std::move(log).revert(f.book);
  }
  benchmark::DoNotOptimize(f.book.wallets.find(f.address)->holdings.find(token));
}

// Credit an existing holding, among `range(0)` wallets.
void BM_CollectExistingAndRevert(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  collect_and_revert(state, f, f.usdc);
}
BENCHMARK(BM_CollectExistingAndRevert)->Arg(1)->Arg(1000);

// Credit a token the wallet never held: a placeholder entry plus the credit.
void BM_CollectNewTokenAndRevert(benchmark::State& state) {
  Fixture f(1);
  collect_and_revert(state, f, f.dai);
}
BENCHMARK(BM_CollectNewTokenAndRevert);

}  // namespace
