#pragma once
// The cached call: every market-data query goes through it. It describes the call,
// answers it from the cache file, live, or both as the cache action says, writes or
// verifies cache files, logs the call, and returns the result or error unchanged;
// only under `Write`, whose purpose is the recording, an answer that could not be
// stored fails the call with the writer's error.
// The live query is any callable returning the result or an error; it runs at most
// once, on the calling thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kvq/base/error_chain.hpp"
#include "kvq/log/log.hpp"
#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cache_settings.hpp"
#include "kvq/market_data/cache/call_log.hpp"
#include "kvq/market_data/cache/file_io.hpp"
#include "kvq/market_data/cache/verify.hpp"

namespace kvq::market_data {

template <class T, class Live>
std::expected<T, ErrorChain> cache_result(const CacheLoggerSettings& settings, std::string_view call_name,
                                          std::string_view arguments, Live&& live_query) {
  const CallLogger logger(settings);
  const CallRecord record = logger.will_call(call_name, arguments);
  const sim::UtcTime start = utc_now();
  const auto live = [&]() -> std::expected<T, ErrorChain> {
    if (settings.log_precall) logger.log_will_call(start, record.call_text);
    return std::forward<Live>(live_query)();
  };

  std::optional<std::expected<T, ErrorChain>> result;
  CacheOutcome outcome;
  if (!record.cache_path) {
    result = live();
  } else {
    switch (settings.cache_action) {
      case CacheAction::Cache:
        outcome = CacheOutcome::write();
        if (auto hit = read_cache_entry<T>(record.call_text, *record.cache_path)) {
          result = std::move(*hit);
          outcome = CacheOutcome::read();
        } else {
          // Concurrent writers keep the first entry; a corrupt one records no answer
          // and gives way to the live result.
          result = live();
          if (*result) {
            write_cache_file(record.call_text, *record.cache_path, 0, **result, settings.cache_format,
                             hit.error().corrupt ? CacheWriteMode::Replace : CacheWriteMode::KeepExisting);
          }
        }
        break;
      case CacheAction::Write:  // always calls and writes: the new entry replaces the old one
        outcome = CacheOutcome::write();
        result = live();
        if (*result) {
          auto stored = store_cache_file(record.call_text, *record.cache_path, 0, **result, settings.cache_format,
                                         CacheWriteMode::Replace);
          if (!stored) result = std::unexpected(std::move(stored.error()));
        }
        break;
      case CacheAction::Read:
        outcome = CacheOutcome::read();
        result = read_cache_file<T>(record.call_text, *record.cache_path);
        break;
      case CacheAction::TryRead:
        if (auto hit = read_cache_file<T>(record.call_text, *record.cache_path)) {
          result = std::move(hit);
          outcome = CacheOutcome::read();
        } else {
          result = live();
        }
        break;
      case CacheAction::Verify: {
        auto reference = read_cache_file<T>(record.call_text, *record.cache_path);
        logger.log_will_call(start, record.call_text);
        if (!reference) {
          outcome = CacheOutcome::read();
          result = std::move(reference);
          break;
        }
        result = live();
        if (!*result) break;
        const auto id = verify_against_reference(record.call_text, *record.cache_path, *reference, **result);
        outcome = id ? CacheOutcome::mismatch(*id) : CacheOutcome::read();
        // Seen also without a call log.
        if (id) {
          KVQ_WARN(kCacheLogTarget, "Verify: the live answer of {} differs from '{}' (records '{}.*')",
                   record.call_text, *record.cache_path, mismatch_base_path(*record.cache_path, *id));
        }
        break;
      }
    }
  }
  std::optional<std::string> error;
  if (!*result) error = result->error().messages().front();
  logger.log_call(start, outcome, record.call_text, record.cache_path, error);
  return std::move(*result);
}

}  // namespace kvq::market_data
