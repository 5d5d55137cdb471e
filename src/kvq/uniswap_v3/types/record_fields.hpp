#pragma once
// The revertible field list of a described pool record, taken from its description so
// that the two cannot drift.
#include "kvq/revertible/record_change.hpp"
#include "kvq/serial/record_desc.hpp"

#define KVQ_UNISWAP_V3_RECORD_FIELDS(T)                    \
  template <>                                              \
  struct kvq::revertible::RecordFields<kvq::uniswap_v3::T> \
      : kvq::serial::MembersOf<kvq::revertible::Fields, kvq::uniswap_v3::T>::type {};
