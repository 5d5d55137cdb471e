#pragma once
// The pool's field families, registered for the whole test binary before any test runs.
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"

namespace kvq::uniswap_v3::testing {

[[maybe_unused]] inline const bool kPoolFieldsRegistered = (register_pool_fields(), true);

}  // namespace kvq::uniswap_v3::testing
