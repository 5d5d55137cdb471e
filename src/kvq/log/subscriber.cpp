/*
 * Keeps the process-wide subscriber, the global threshold and each thread's list of open spans.
 * install_global() publishes the subscriber before it lowers the threshold from off. Each callsite
 * then caches the filter's verdict on its first query.
 */
#include "kvq/log/detail/subscriber.hpp"

#include <memory>

#include "kvq/log/install.hpp"

namespace kvq::log {
namespace detail {
namespace {

// Set once and never freed: worker threads may still log while the process exits.
constinit std::atomic<const Subscriber*> g_subscriber{nullptr};

// Borrowed pointers: each Span owns its record and takes its entry out when it ends.
thread_local std::vector<const SpanRecord*> t_open_spans;

}  // namespace

constinit std::atomic<LevelFilter> g_threshold{LevelFilter::off};

const Subscriber* installed() noexcept { return g_subscriber.load(std::memory_order_acquire); }

// Threads racing here compute the same verdict from an unchanging filter, so relaxed order is
// enough and a repeated store does no harm.
Interest interest_of(const Subscriber& subscriber, const Callsite& site) noexcept {
  Interest interest = site.interest.load(std::memory_order_relaxed);
  if (interest == Interest::unknown) {
    interest = subscriber.filter.interest(site);
    site.interest.store(interest, std::memory_order_relaxed);
  }
  return interest;
}

std::vector<const SpanRecord*>& open_spans() noexcept { return t_open_spans; }

}  // namespace detail

std::expected<void, SetGlobalDefaultError> install_global(Filter filter, Format format) {
  // Read before the filter is moved from.
  LevelFilter threshold = filter.threshold();
  auto candidate = std::make_unique<const detail::Subscriber>(std::move(filter), std::move(format));
  const detail::Subscriber* expected = nullptr;
  // The release half pairs with the acquire in installed(), so readers see a fully built
  // subscriber; on failure `candidate` frees the unused one.
  if (!detail::g_subscriber.compare_exchange_strong(expected, candidate.get(), std::memory_order_acq_rel)) {
    return std::unexpected(SetGlobalDefaultError{});
  }
  (void)candidate.release();  // owned by the global pointer from now on
  detail::g_threshold.store(threshold, std::memory_order_release);
  return {};
}

}  // namespace kvq::log
