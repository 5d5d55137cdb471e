#include "kvq/config/event.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/config/detail/map_key.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::config::TimedBody> {
  using T = kvq::config::TimedBody;
  static constexpr auto value =
      record<T>("Timed", field("name", &T::name), field("actions", &T::actions, Presence::Default))
          .deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::config::ContinuousBody> {
  using T = kvq::config::ContinuousBody;
  static constexpr auto value = record<T>("Continuous", field("name", &T::name), field("frequency", &T::frequency),
                                          field("actions", &T::actions, Presence::Default))
                                    .deny_unknown_fields();
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::TimedBody)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::ContinuousBody)

namespace kvq::serial {
namespace {

using config::Event;

// The trigger keys, in the order of EventTrigger's alternatives, and what each expects.
constexpr std::array<std::string_view, 2> kTriggerKeys = {"timestamp", "block_number"};
constexpr std::array<Expectation, 2> kTriggerForms = {
    Expectation{"a timestamp in whole Unix seconds"},
    Expectation{"a block number, a whole number"},
};

// One form: the trigger key taken out of the map, the other members read as the body.
template <std::size_t I, class Body>
std::expected<Event<Body>, Error> read_form(Reader& r) {
  using Trigger = std::variant_alternative_t<I, config::EventTrigger>;
  constexpr std::string_view trigger_key = kTriggerKeys[I];
  std::optional<Trigger> trigger;
  Value body = Value::map();
  body.origin = r.format();
  KVQ_TRY(read_members(r, "struct Event", [&](Reader& mr) -> Step {
    auto key = config::detail::read_map_key(mr);
    if (!key) return std::unexpected(std::move(key.error()));
    KVQ_TRY(mr.map_value());
    if (key->is_text() && key->as_text() == trigger_key) {
      if (trigger) return std::unexpected(mr.fail(errors::duplicate_field(trigger_key)).within_field(trigger_key));
      if (auto read = read_into(mr, trigger); !read)
        return std::unexpected(std::move(read.error()).within_field(trigger_key, kTriggerForms[I]).advanced(1));
      return {};
    }
    auto value = mr.value();
    if (!value) return std::unexpected(std::move(value.error()));
    body.insert(std::move(*key), std::move(*value));
    return {};
  }));
  if (!trigger) return std::unexpected(r.fail(errors::missing_field(trigger_key)).within_field(trigger_key));
  // The body's keys stand beside the trigger: its paths are the event's own, and the
  // trigger found counts towards how far this form got.
  auto read_body = from_value<Body>(body);
  if (!read_body) return std::unexpected(std::move(read_body.error()).advanced(1));
  return Event<Body>{config::EventTrigger(std::in_place_index<I>, *std::move(trigger)), std::move(*read_body)};
}

}  // namespace

template <class Body>
std::expected<Event<Body>, Error> Codec<Event<Body>>::read(Reader& r) {
  return read_untagged<Event<Body>>(r, "Event", &read_form<0, Body>, &read_form<1, Body>);
}

template <class Body>
Value Codec<Event<Body>>::write(const Event<Body>& x, const WriteContext& w) {
  Value out = Value::map();
  std::visit(
      [&](const auto& trigger) {
        out.insert(kTriggerKeys[x.trigger.index()], Codec<std::decay_t<decltype(trigger)>>::write(trigger, w));
      },
      x.trigger);
  // The body's keys stand beside the trigger, so the body is always a map.
  WriteContext as_map = w;
  as_map.form = RecordForm::FieldMap;
  merge_flattened(out, Codec<Body>::write(x.body, as_map));
  return out;
}

template struct Codec<config::TimedEvent>;
template struct Codec<config::ContinuousEvent>;

}  // namespace kvq::serial
