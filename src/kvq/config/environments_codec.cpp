// Reading the two environments: described records over insertion-ordered maps.
#include "kvq/config/environments.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/record.hpp"

namespace {
// The entries of the environments are keyed by the id of the factory that builds them.
constexpr kvq::serial::Expectation kFactoryId{"the id of a protocol factory", kvq::serial::TextShape::Name};
}  // namespace

template <>
struct kvq::serial::Description<kvq::config::TokenDetail> {
  using T = kvq::config::TokenDetail;
  // No Presence::Default here, so an entry without "decimals" is refused rather than read as 0.
  static constexpr auto value = record<T>("TokenDetail", field("decimals", &T::decimals)).deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::config::SimulationEnv> {
  using T = kvq::config::SimulationEnv;
  // Field order is part of the format, because the record may be written as an array: in [7, {},
  // {}] the 7 is the seed, and swapping two fields would change what such documents mean. All
  // three fields may be missing, so refusing unknown keys is what catches a misspelled "seed",
  // which would otherwise leave the seed at 0.
  static constexpr auto value =
      record<T>("SimulationEnv", field("seed", &T::seed, Presence::Default),
                field("tokens_info", &T::tokens_info, Presence::Default),
                field("protocols_to_simulate", &T::protocols_to_simulate, Presence::Default).expecting(kFactoryId))
          .deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::config::BackTestEnv> {
  using T = kvq::config::BackTestEnv;
  // The `expecting` texts describe a field for error messages; the types of the members decide
  // what is accepted.
  static constexpr auto value =
      record<T>("BackTestEnv",
                field("token_addresses", &T::token_addresses, Presence::Default)
                    .expecting("the token's address", TextShape::Address),
                field("protocols_to_replay", &T::protocols_to_replay, Presence::Default).expecting(kFactoryId))
          .deny_unknown_fields();
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::TokenDetail)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::SimulationEnv)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::BackTestEnv)
