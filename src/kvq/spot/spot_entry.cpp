#include "kvq/spot/spot_entry.hpp"

#include "kvq/decimal/decimal_range.hpp"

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
// (s0 left out reads as 0) stays at 0, and every price it gives is 0.
void validate_gbm_start(const SpotMuProps& props, const core::PathProvider& path, core::ValidationReport& report) {
  if (props.s0.is_zero())
    report.add(ChildPath(path, "s0").path(),
               "expected the starting price, above 0 (a geometric Brownian motion that starts at 0 stays at 0)");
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
      validate_gbm_start(std::get<SpotMuProps>(source), ChildPath(parent, "gbm"), report);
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
