/*
 * Gives each toy struct the table by which the serializer reads and writes it: the record's name,
 * then one entry per member pairing its key with a member pointer. The tables are compile-time
 * constants, and the macro lines at the end name the types whose codecs the header derives from
 * DeclaredRecord. A new member needs an entry in its table to take part.
 */
#include "toy_records.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<toy::Meta> {
  static constexpr auto value =
      record<toy::Meta>("Meta", field("name", &toy::Meta::name), field("symbol", &toy::Meta::symbol),
                        field("decimals", &toy::Meta::decimals));
};
template <>
struct kvq::serial::Description<toy::Position> {
  // The order of the entries counts too: a record given as a sequence is filled by position.
  static constexpr auto value = record<toy::Position>(
      "Position", field("token_id", &toy::Position::token_id), field("tick_lower", &toy::Position::tick_lower),
      field("tick_upper", &toy::Position::tick_upper), field("fee", &toy::Position::fee),
      field("liquidity", &toy::Position::liquidity));
};
template <>
struct kvq::serial::Description<toy::Settings> {
  static constexpr auto value =
      record<toy::Settings>("Settings", field("name", &toy::Settings::name, Presence::Required, "The name."),
                            field("limit", &toy::Settings::limit, Presence::Optional),
                            field("tags", &toy::Settings::tags, Presence::Default));
};
template <>
struct kvq::serial::Description<toy::Strict> {
  static constexpr auto value =
      record<toy::Strict>("Strict", field("a", &toy::Strict::a), field("b", &toy::Strict::b)).deny_unknown_fields();
};
template <>
struct kvq::serial::Description<toy::Pool> {
  static constexpr auto value = record<toy::Pool>("Pool", field("tx", &toy::Pool::tx));
};
template <>
struct kvq::serial::Description<toy::Outer> {
  // The keys held in extra stand beside id in the same map, not under a key of their own.
  static constexpr auto value = record<toy::Outer>("Outer", field("id", &toy::Outer::id), flatten(&toy::Outer::extra));
};

KVQ_SERIAL_RECORD_CODEC(toy::Meta)
KVQ_SERIAL_RECORD_CODEC(toy::Position)
KVQ_SERIAL_RECORD_CODEC(toy::Settings)
KVQ_SERIAL_RECORD_CODEC(toy::Strict)
KVQ_SERIAL_RECORD_CODEC(toy::Pool)
KVQ_SERIAL_RECORD_CODEC(toy::Outer)
