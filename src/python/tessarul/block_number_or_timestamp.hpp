#pragma once
// BlockNumberOrTimestamp: a point on the chain named by block number or by UTC
// instant, the bound the provider's queries take. Made only by its two static
// methods; compared by value, never ordered, never hashed.
#include "bind/convert.hpp"
#include "bind/instance.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"

namespace kvq::python {

struct BlockNumberOrTimestampValue {
  market_data::BlockNumberOrTimestamp value;
};

extern py::ClassDecl<BlockNumberOrTimestampValue> block_number_or_timestamp_class;

py::Ref wrap_block_number_or_timestamp(market_data::BlockNumberOrTimestamp value);

}  // namespace kvq::python

namespace kvq::py {
// As a parameter type: an instance of the class, copied; anything else is the
// "cannot be converted" TypeError.
template <>
inline python::BlockNumberOrTimestampValue from_python<python::BlockNumberOrTimestampValue>(PyObject* value) {
  return instance_of(python::block_number_or_timestamp_class, value)->value;
}
}  // namespace kvq::py
