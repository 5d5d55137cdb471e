#pragma once
// The types a shared-state view names are defined above `sim`; test programs that link
// none of those components stand in for them with these empty classes.
#include "sim/runtime_stand_ins.hpp"

namespace kvq::lang {
class SealedParameters {};
}  // namespace kvq::lang
namespace kvq::fields {
class SpotPrices {};
}  // namespace kvq::fields
