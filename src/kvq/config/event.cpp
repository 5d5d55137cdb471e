#include "kvq/config/event.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/base/try.hpp"
#include "kvq/config/detail/map_key.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::config {
namespace {
constexpr std::string_view kEventName = "the event's name, a text";
constexpr std::string_view kEventActions = "the event's actions, a list";
}  // namespace
}  // namespace kvq::config

template <>
struct kvq::serial::Description<kvq::config::TimedBody> {
  using T = kvq::config::TimedBody;
  static constexpr auto value =
      record<T>("Timed", field("name", &T::name).expecting(kvq::config::kEventName),
                field("actions", &T::actions, Presence::Default).expecting(kvq::config::kEventActions))
          .deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::config::ContinuousBody> {
  using T = kvq::config::ContinuousBody;
  static constexpr auto value =
      record<T>("Continuous", field("name", &T::name).expecting(kvq::config::kEventName),
                field("frequency", &T::frequency).expecting("the blocks between two runs of the event, a whole number"),
                field("actions", &T::actions, Presence::Default).expecting(kvq::config::kEventActions))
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
// What an event without either key lacks.
constexpr Expectation kTriggerMissing{
    "when the event runs: `timestamp`, a timestamp in whole Unix seconds, or `block_number`, a block number"};
// What an event is, when what stands in its place is no map.
constexpr Expectation kEventForm{"an event, a map of its keys"};
// What an event with both keys holds too many of.
constexpr Expectation kTriggerTwice{"one of `timestamp` and `block_number`, when the event runs, not both"};

// An error of the body's reading, with the body's fields offered when it is about a key
// the body does not know (the untagged mismatch keeps only the place).
template <class Body>
Error about_body(Error e) {
  constexpr auto& names = detail::RecordTables<Body>::names;
  const auto& path = e.path();
  const bool unknown_key = path.size() == 1 && path.front().kind == PathStep::Kind::Field && !e.expected() &&
                           std::ranges::find(names, path.front().name) == names.end();
  if (!unknown_key) return e;
  const std::string written = path.front().name;
  if (std::ranges::find(kTriggerKeys, written) != kTriggerKeys.end()) return std::move(e).expecting(kTriggerTwice);
  return std::move(e)
      .expecting(Expectation{"a key of the event"})
      .wrote(written)
      .could_be({names.begin(), names.end()});
}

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
  if (!trigger)
    return std::unexpected(r.fail(errors::missing_field(trigger_key)).within_field(trigger_key, kTriggerMissing));
  // The body's keys stand beside the trigger: its paths are the event's own, and the
  // trigger found counts towards how far this form got.
  auto read_body = from_value<Body>(body);
  if (!read_body) return std::unexpected(about_body<Body>(std::move(read_body.error())).advanced(1));
  return Event<Body>{config::EventTrigger(std::in_place_index<I>, *std::move(trigger)), std::move(*read_body)};
}

}  // namespace

template <class Body>
std::expected<Event<Body>, Error> Codec<Event<Body>>::read(Reader& r) {
  auto read = read_untagged<Event<Body>>(r, "Event", &read_form<0, Body>, &read_form<1, Body>);
  // No form read a map there: the event's own form, with the keys it takes.
  if (!read && read.error().path().empty()) {
    std::vector<std::string_view> keys(kTriggerKeys.begin(), kTriggerKeys.end());
    const std::vector<std::string_view> body = own_field_names<Body>();
    keys.insert(keys.end(), body.begin(), body.end());
    return std::unexpected(std::move(read.error()).expecting(kEventForm).could_be(std::move(keys)));
  }
  return read;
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
