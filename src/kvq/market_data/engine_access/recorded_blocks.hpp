#pragma once
// What a recorded cache holds of the chain's blocks, told when a back-test's period
// finds none: its blocks are one cached call, recorded under the bounds it was asked
// with (block numbers, or timestamps), so another period, or the same blocks asked the
// other way, find no entry, and the reader's text alone says only that one file is
// missing from the folder.
#include <optional>
#include <string>

#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/cache/cache_settings.hpp"

namespace kvq::market_data {

// "expected a period the recorded cache answers, asked as it was recorded: the cache
// '{folder}' has no entry for the blocks from … to …; its entries hold blocks 16999999
// to 17002999 (2023-04-07T23:57:59Z to 2023-04-08T10:14:47Z), each answering only the
// bounds it was recorded with", when the settings only read the
// cache (`Read`), its folder exists, and no entry of it answers the call of `begin` to
// `end`; none otherwise (the call is answered live, or the entry is there and the
// reader's own text says what is wrong with it).
std::optional<std::string> recorded_blocks_note(const CacheLoggerSettings& settings,
                                                const BlockNumberOrTimestamp& begin,
                                                const std::optional<BlockNumberOrTimestamp>& end);

}  // namespace kvq::market_data
