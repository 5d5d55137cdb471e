#include "kvq/config/agent.hpp"

#include "kvq/core/text_codecs.hpp"
#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::config::Strategy> {
  using T = kvq::config::Strategy;
  static constexpr auto value = record<T>("Strategy", field("timed_events", &T::timed_events, Presence::Default),
                                          field("continuous_events", &T::continuous_events, Presence::Default),
                                          field("custom_variables", &T::custom_variables, Presence::Default))
                                    .deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::config::Agent> {
  using T = kvq::config::Agent;
  static constexpr auto value =
      record<T>("Agent", field("name", &T::name), field("wallet", &T::wallet, Presence::Default),
                field("strategy", &T::strategy, Presence::Default),
                field("benchmarks", &T::benchmarks, Presence::Default))
          .deny_unknown_fields();
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::Strategy)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::Agent)
