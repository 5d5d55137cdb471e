/*
 * Reads and writes conditions in serialized form, keeping apart the raw state, stored as its text,
 * and the initialised state, stored as tree, signature and required fields. The compiled program
 * is not written; reading an initialised record hands it to the `Condition` constructor, which
 * compiles the tree again.
 */
#include "kvq/lang/condition_codec.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/lang/parameters_codec.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::serial {

template <>
struct Description<lang::CheckedCondition> {
  static constexpr auto value =
      record<lang::CheckedCondition>("Condition", field("tree", &lang::CheckedCondition::tree),
                                     field("parameter_signature", &lang::CheckedCondition::parameter_signature));
};

template <>
struct Description<lang::InitializedCondition> {
  static constexpr auto value = record<lang::InitializedCondition>(
      "InitializedCondition", field("condition", &lang::InitializedCondition::condition),
      field("fields", &lang::InitializedCondition::fields));
};

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::lang::CheckedCondition)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::lang::InitializedCondition)

namespace kvq::serial {

namespace {
// In variant order.
constexpr std::array<std::string_view, 2> kMetricKinds{"Instant", "Timeseries"};
// Position 0 is the raw state and position 1 the initialised one; `read` tests the index and
// `write` picks the name by the same positions.
constexpr std::array<std::string_view, 2> kConditionStates{"Uninit", "Init"};
}  // namespace

std::expected<lang::RequiredMetric, Error> Codec<lang::RequiredMetric>::read(Reader& r) {
  return read_external<lang::RequiredMetric>(
      r, "RequiredMetric", kMetricKinds, [](VariantBody& b) -> std::expected<lang::RequiredMetric, Error> {
        auto field = KVQ_TRY(b.newtype<fields::SimulationField>());
        // The name's position becomes the enum value, and `write` indexes the same array by that
        // value. `kMetricKinds` must therefore match the order of `Kind`, and a new kind needs its
        // name at the same position.
        return lang::RequiredMetric{static_cast<lang::RequiredMetric::Kind>(b.index()), std::move(field)};
      });
}

Value Codec<lang::RequiredMetric>::write(const lang::RequiredMetric& x, const WriteContext& w) {
  return external(kMetricKinds[static_cast<std::size_t>(x.kind)], Codec<fields::SimulationField>::write(x.field, w));
}

std::expected<lang::Condition, Error> Codec<lang::Condition>::read(Reader& r) {
  return read_external<lang::Condition>(
      r, "Condition", kConditionStates, [](VariantBody& b) -> std::expected<lang::Condition, Error> {
        if (b.index() == 0) {
          // The text is taken as it stands, without parsing, so a syntax error in it shows up only
          // at `init`.
          auto text = KVQ_TRY(b.newtype<std::string>());
          return lang::Condition(lang::RawCondition{core::ArcStr(text)});
        }
        // No parameters are at hand here, so the stored signature is not compared on reading;
        // `Condition::evaluate` does that before it runs the program.
        auto record = KVQ_TRY(b.newtype<lang::InitializedCondition>());
        return lang::Condition(std::make_shared<const lang::InitializedCondition>(std::move(record)));
      });
}

Value Codec<lang::Condition>::write(const lang::Condition& x, const WriteContext& w) {
  if (const auto* raw = x.raw()) return external(kConditionStates[0], Value::text(std::string(raw->text.as_str())));
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a condition is in one of the two states
  return external(kConditionStates[1], Codec<lang::InitializedCondition>::write(*x.initialized(), w));
}

}  // namespace kvq::serial
