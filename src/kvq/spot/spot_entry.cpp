#include "kvq/spot/spot_entry.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "kvq/decimal/decimal_range.hpp"
#include "kvq/serial/float_text.hpp"

namespace kvq::spot {
namespace {

using core::ChildPath;

// s0 and vol must not be below 0; the level or drift may be anything.
template <class Props>
void validate_props(const Props& props, const core::PathProvider& path, core::ValidationReport& report) {
  decimal::validate_decimal_non_negative(props.s0, ChildPath(path, "s0"), report);
  decimal::validate_decimal_non_negative(props.vol, ChildPath(path, "vol"), report);
}

// A geometric Brownian motion moves by a share of its value: one that starts at 0
// (s0 left out reads as 0, and so does one written above 0 but below the smallest
// value the decimal keeps) stays at 0, and every price it gives is 0.
void validate_gbm_start(const Spot& entry, const core::PathProvider& path, core::ValidationReport& report) {
  if (!std::get<SpotMuProps>(entry.source).s0.is_zero()) return;
  constexpr std::string_view kStaysAtZero = "(a geometric Brownian motion that starts at 0 stays at 0)";
  std::string message = fmt::format("expected the starting price, above 0 {}", kStaysAtZero);
  if (!entry.unkept_s0.empty()) {
    const decimal::Decimal smallest = decimal::Decimal::from_parts(1, decimal::Decimal::kMaxScale, false);
    message = fmt::format(
        "expected the starting price, above 0: {} is below the smallest price the engine keeps, {}, and reads as 0 {}",
        entry.unkept_s0, serial::float_json(smallest.to_f64()), kStaysAtZero);
  }
  report.add(ChildPath(path, "s0").path(), message);
}

}  // namespace

void Spot::validate_into(const core::PathProvider& parent, core::ValidationReport& report) const {
  const ChildPath name_path(parent, "name");
  switch (kind()) {
    case Kind::Wgn: {
      name.validate_into(name_path, report);
      const auto& wgn = std::get<WhiteGaussianNoise>(source);
      if (const auto* props = std::get_if<SpotMeanProps>(&wgn.form))
        validate_props(*props, ChildPath(parent, "wgn"), report);
      break;
    }
    case Kind::Gbm:
      validate_props(std::get<SpotMuProps>(source), ChildPath(parent, "gbm"), report);
      validate_gbm_start(*this, ChildPath(parent, "gbm"), report);
      name.validate_into(name_path, report);
      break;
    case Kind::Ou:
      name.validate_into(name_path, report);
      validate_props(std::get<SpotMeanProps>(source), ChildPath(parent, "ou"), report);
      break;
    case Kind::Custom:
    case Kind::Historical: name.validate_into(name_path, report); break;
  }
}

void SpotList::validate_into(const core::PathProvider& parent, core::ValidationReport& report) const {
  const ChildPath list_path(parent, "spot_list");
  for (std::size_t i = 0; i < spot_list.size(); ++i) spot_list[i].validate_into(ChildPath(list_path, i), report);
}

}  // namespace kvq::spot
