#pragma once
// The spot section of a simulation document: one entry per token pair, each
// naming the pair and where its price comes from (white Gaussian noise, a
// geometric Brownian motion, an Ornstein–Uhlenbeck process, a custom path or the
// pair's history), and a correlation table that nothing reads yet.
//
// An entry carries no tag: it is held back whole and tried as each kind in turn
// (Wgn, Gbm, Ou, Custom, Historical), the first that reads winning. Each kind
// is a map with "name" and its kind key ("wgn" or "WGN", "gbm" or "GBM", "ou" or
// "OU", "custom", "historical"), other keys skipped; only the historical key may
// be missing; a key that is no kind's (a kind written wrong, "Gbm") is kept as the
// entry's `skipped_key` for the build to warn of. An entry that no kind reads fails
// with "data did not match any variant of untagged enum Spot", whatever the tries'
// own errors were, placed where the kind that got furthest failed.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq/core/token_symbol.hpp"
#include "kvq/core/validation.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/amount.hpp"
#include "kvq/spot/unix_time.hpp"

namespace kvq::spot {

// Process parameters; a missing key is 0, an absent decimal ("nan", a non-finite
// float) stays absent.
struct SpotMeanProps {
  decimal::Decimal s0;
  decimal::Decimal mean;
  decimal::Decimal vol;
};

struct SpotMuProps {
  decimal::Decimal s0;
  decimal::Decimal mu;  // the drift
  decimal::Decimal vol;
};

// {"calibrate": bool}: the parameters come from the fixed calibration when the
// oracle is built; the flag itself is not consulted there.
struct CalibratedWgn {
  bool calibrate = false;
};

// The calibrated form, tried first, or explicit parameters.
struct WhiteGaussianNoise {
  std::variant<CalibratedWgn, SpotMeanProps> form;
};

struct HistoricalSpot {
  std::optional<UnixTime> process_start_timestamp;
};

// A price path: the value at each instant of the same index. The two lists need
// equal lengths only when the source is built.
struct CustomSpot {
  std::vector<UnixTime> timestamps;
  std::vector<decimal::Decimal> path;
};

// Read, never written: the settings of a kind an entry names beside its name that do
// not read (`ou: {s0, theta, sigma}`), so that the entry reads as a historical one.
struct UnreadSettings {
  std::string key;      // the kind's key as written, "ou"
  serial::Error error;  // why they do not read, its path below the key
};

struct Spot {
  enum class Kind : std::uint8_t { Wgn, Gbm, Ou, Custom, Historical };
  // In the order of Kind; a historical entry may come without settings.
  using Source =
      std::variant<WhiteGaussianNoise, SpotMuProps, SpotMeanProps, CustomSpot, std::optional<HistoricalSpot>>;

  core::TokenSymbolPair name;
  Source source;
  // Read, never written: the first key of a historical entry that is no kind's (a kind
  // written wrong, "Gbm"), skipped as every other key is; empty when there was none. The
  // build warns of it, since the entry then prices its pair from history.
  std::string skipped_key;
  // The first other kind's settings of a historical entry that do not read; the build
  // warns of them with their error.
  std::optional<UnreadSettings> unread_settings{};
  // Read, never written: a Gbm's s0 as written when it is a number above 0 that reads as
  // 0, below the smallest value the decimal keeps (1e-30); empty otherwise. The check
  // that a Gbm starts above 0 names it, since the value held no longer shows it.
  std::string unkept_s0{};

  Kind kind() const { return static_cast<Kind>(source.index()); }
  // "name" must hold two token symbols; s0 and vol of the explicit process
  // parameters must not be below 0 ("lower than 0"), and a Gbm's s0 not 0 (it
  // would stay at 0; one written above 0 that reads as 0 is named with the
  // smallest price kept). Findings in the order of the entry's keys in byte order (a
  // Gbm entry's "gbm" before its "name").
  void validate_into(const core::PathProvider& parent, core::ValidationReport& report) const;
};

// The keys that name a kind of entry, as a warning offers them.
inline constexpr std::array<std::string_view, 5> kSpotKindKeys = {"wgn", "gbm", "ou", "custom", "historical"};

struct SpotList {
  std::vector<Spot> spot_list;
  std::vector<std::vector<sim::Amount>> correlation;

  // Each entry's findings under spot_list and its position.
  void validate_into(const core::PathProvider& parent, core::ValidationReport& report) const;
};

}  // namespace kvq::spot

namespace kvq::serial {

// Map form, or up to three values in order (missing ones 0); other keys are
// refused ("unknown field `x`, expected one of `s0`, `mean`, `vol`").
template <>
struct Codec<spot::SpotMeanProps> : DeclaredRecord<spot::SpotMeanProps> {};
template <>
struct Codec<spot::SpotMuProps> : DeclaredRecord<spot::SpotMuProps> {};
// A map holding "calibrate" alone.
template <>
struct Codec<spot::CalibratedWgn> : DeclaredRecord<spot::CalibratedWgn> {};
template <>
struct Codec<spot::HistoricalSpot> : DeclaredRecord<spot::HistoricalSpot> {};
template <>
struct Codec<spot::CustomSpot> : DeclaredRecord<spot::CustomSpot> {};
// "spot_list" required, "correlation" an empty table when missing, other keys skipped.
template <>
struct Codec<spot::SpotList> : DeclaredRecord<spot::SpotList> {};

// Untagged over the two forms ("data did not match any variant of untagged enum
// WhiteGaussianNoise").
template <>
struct Codec<spot::WhiteGaussianNoise> {
  static std::expected<spot::WhiteGaussianNoise, Error> read(Reader& r);
  static Value write(const spot::WhiteGaussianNoise& x, const WriteContext& w);
};

// Written as {"name": pair, kind key: settings}, the kind key in lower case.
template <>
struct Codec<spot::Spot> {
  static std::expected<spot::Spot, Error> read(Reader& r);
  static Value write(const spot::Spot& x, const WriteContext& w);
};

}  // namespace kvq::serial
