// Reading the common section: each form a map record whose settings are a
// flattened member, so the settings' own record refuses every key that is
// neither a bound of the form nor a setting.
#include "kvq/config/common_config.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::config {
namespace {
// A document's instants are Unix seconds; an ISO date is the mistake this meets most.
constexpr std::string_view kTimestampStart =
    "the period's start, a timestamp in whole Unix seconds (1680911891 for 2023-04-07T23:58:11Z)";
constexpr std::string_view kFlag = "true or false";
constexpr std::string_view kTimestampEnd =
    "the period's end, a timestamp in whole Unix seconds (1680911891 for 2023-04-07T23:58:11Z)";
}  // namespace
}  // namespace kvq::config

template <>
struct kvq::serial::Description<kvq::config::CommonConfigParams> {
  using T = kvq::config::CommonConfigParams;
  // A missing setting keeps the default its member has in the struct, and the hand-written `write`
  // below leaves out those same values, so a default changed in one must be changed in the other.
  static constexpr auto value =
      record<T>("CommonConfigParams",
                field("numeraire", &T::numeraire)
                    .expecting("the token every value is counted in, a token symbol such as USDC"),
                field("block_step_metrics", &T::block_step_metrics, Presence::Default)
                    .expecting("the blocks between two observations, a whole number"),
                field("collect_all_observables", &T::collect_all_observables, Presence::Default)
                    .expecting(kvq::config::kFlag),
                field("use_arbitrageur", &T::use_arbitrageur, Presence::Default).expecting(kvq::config::kFlag),
                field("arbitrage_block_frequency", &T::arbitrage_block_frequency, Presence::Default)
                    .expecting("the blocks between two arbitrages, a whole number"),
                field("mandatory_tokens", &T::mandatory_tokens, Presence::Default)
                    .expecting("the tokens every wallet tracks, a list of token symbols such as [WETH, USDC]"),
                field("plot_output", &T::plot_output, Presence::Default).expecting(kvq::config::kFlag),
                field("save_metrics", &T::save_metrics, Presence::Default).expecting(kvq::config::kFlag),
                field("gas_fee_ccy", &T::gas_fee_ccy, Presence::Default)
                    .expecting("the token the gas fee is paid in, a token symbol"),
                field("gas_fee", &T::gas_fee, Presence::Default).expecting("the gas fee, a number"))
          .with_flags(kvq::serial::DenyUnknown | kvq::serial::MapOnly);
};
template <>
struct kvq::serial::Description<kvq::config::TimestampSpan> {
  using T = kvq::config::TimestampSpan;
  // This record does not refuse unknown keys itself: what is not one of its bounds goes on to the
  // flattened settings, which do. A `block_number_start` is thus refused here, which leaves the
  // section to the block form.
  static constexpr auto value =
      record<T>("TimestampSpan", field("timestamp_start", &T::timestamp_start).expecting(kvq::config::kTimestampStart),
                field("timestamp_end", &T::timestamp_end).expecting(kvq::config::kTimestampEnd), flatten(&T::common))
          .with_flags(kvq::serial::MapOnly);
};
template <>
struct kvq::serial::Description<kvq::config::BlockNumberSpan> {
  using T = kvq::config::BlockNumberSpan;
  // A section with both pairs of bounds fits neither form, as each takes the other's bounds for
  // unknown settings. Without that refusal the timestamp form, tried first, would win and the
  // block bounds would be lost.
  static constexpr auto value =
      record<T>(
          "BlockNumberSpan",
          field("block_number_start", &T::block_number_start).expecting("the period's first block, a whole number"),
          field("block_number_end", &T::block_number_end).expecting("the period's last block, a whole number"),
          flatten(&T::common))
          .with_flags(kvq::serial::MapOnly);
};

// The settings are not listed here, since their `write` leaves out defaults and is written by
// hand.
KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::TimestampSpan)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::BlockNumberSpan)

namespace kvq::serial {

using config::CommonConfig;
using config::CommonConfigParams;

std::expected<CommonConfigParams, Error> Codec<CommonConfigParams>::read(Reader& r) {
  return RecordCodec<CommonConfigParams>::read(r);
}

// A setting may be left out only if its absence reads back as the value it had, so each line below
// depends on what a missing key means for that setting.
Value Codec<CommonConfigParams>::write(const CommonConfigParams& x, const WriteContext& w) {
  Value out = Value::map();
  out.insert("numeraire", Codec<core::TokenSymbol>::write(x.numeraire, w));
  // Written whenever it is present, 0 included: 0 asks for no observation output, while absence
  // lets the engine derive a step.
  if (x.block_step_metrics) out.insert("block_step_metrics", Codec<sim::UIntAmount>::write(*x.block_step_metrics, w));
  // Both true and false are written, as absence is a third state that must survive being read
  // back.
  if (x.collect_all_observables) out.insert("collect_all_observables", Value::boolean(*x.collect_all_observables));
  // A plain flag is false when missing, so only true needs writing.
  if (x.use_arbitrageur) out.insert("use_arbitrageur", Value::boolean(true));
  if (x.arbitrage_block_frequency.value != 0)
    out.insert("arbitrage_block_frequency", Codec<sim::UIntAmount>::write(x.arbitrage_block_frequency, w));
  if (!x.mandatory_tokens.empty())
    out.insert("mandatory_tokens", Codec<std::vector<core::TokenSymbol>>::write(x.mandatory_tokens, w));
  if (x.plot_output) out.insert("plot_output", Value::boolean(true));
  if (x.save_metrics) out.insert("save_metrics", Value::boolean(true));
  out.insert("gas_fee_ccy", Codec<std::optional<core::TokenSymbol>>::write(x.gas_fee_ccy, w));
  // An amount that holds no value is not zero, so it is written ("NaN").
  if (!x.gas_fee.value.is_zero()) out.insert("gas_fee", Codec<sim::Amount>::write(x.gas_fee, w));
  return out;
}

namespace {

// The keys the section takes, either form's bounds and the settings.
const std::vector<std::string_view>& section_keys() {
  // Built on the first call and kept for the process, so the reference handed out stays valid. It
  // holds fourteen names: the two bounds of each form and the ten settings.
  static const std::vector<std::string_view> keys =
      own_field_names<config::TimestampSpan, config::BlockNumberSpan, CommonConfigParams>();
  return keys;
}

// The untagged mismatch keeps only the place of the form that got furthest: what the
// section expected there, when the place is the section itself (no map) or a key it
// does not know.
Error about_section(Error e) {
  const auto& path = e.path();
  if (path.empty()) return std::move(e).expecting(Expectation{"the period and the settings, a map"});
  const std::vector<std::string_view>& keys = section_keys();
  // A wrong value under a known key can also have a path of one step, so the name is looked up
  // too. `gas_fees` is not among the keys and counts as unknown; `gas_fee` is, and its error
  // passes unchanged.
  const bool unknown_key = path.size() == 1 && path.front().kind == PathStep::Kind::Field && !e.expected() &&
                           std::ranges::find(keys, path.front().name) == keys.end();
  if (!unknown_key) return e;
  // Copied first, because `path` refers into `e`, which the next line moves from.
  const std::string written = path.front().name;
  return std::move(e).expecting(Expectation{"a key of the common section"}).wrote(written).could_be(keys);
}

}  // namespace

std::expected<CommonConfig, Error> Codec<CommonConfig>::read(Reader& r) {
  auto wrap = [](auto form) { return CommonConfig{std::move(form)}; };
  // At most one form can fit, since each requires its own bounds and refuses the other's, so the
  // order of the tries does not decide which one is read.
  auto read = read_untagged<CommonConfig>(
      r, "CommonConfig", [&](Reader& vr) { return read_mapped<config::TimestampSpan>(vr, wrap); },
      [&](Reader& vr) { return read_mapped<config::BlockNumberSpan>(vr, wrap); });
  if (!read) return std::unexpected(about_section(std::move(read.error())));
  return read;
}

Value Codec<CommonConfig>::write(const CommonConfig& x, const WriteContext& w) {
  // No tag is added: the keys of the bounds alone tell the form when the section is read back.
  return std::visit([&](const auto& form) { return Codec<std::decay_t<decltype(form)>>::write(form, w); }, x.form);
}

}  // namespace kvq::serial
