/*
 * Reads and writes the parameters and their sealed form as keyed records. Each record is declared
 * once as a list of keys and members, and that list serves both directions. Two members need a
 * codec of their own: the function table, held through a unique pointer, and the inner parameters,
 * held through a shared one. The sealed record nests the plain one, so the plain record's
 * description and codec come first.
 */
#include "kvq/lang/parameters_codec.hpp"

#include <memory>
#include <optional>
#include <string>

#include "kvq/fields/simulator_registry_codec.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/simulation_time_codec.hpp"

namespace kvq::lang {
namespace {

// The table as a plain object of functions by name; a name given twice keeps
// the later function.
struct CustomFunctionsCodec {
  static std::expected<std::unique_ptr<const CustomFunctions>, serial::Error> read(serial::Reader& r) {
    auto table = std::make_unique<CustomFunctions>();
    // The key callback fills this slot and the value callback moves it out, so an entry's key has
    // to be read before its value.
    std::optional<std::string> name;
    auto done = serial::read_map_entries(
        r, [&](serial::Reader& kr) { return serial::read_into(kr, name); },
        [&](serial::Reader& vr) -> serial::Step {
          auto function = serial::Codec<CustomFunction>::read(vr);
          if (!function) return std::unexpected(std::move(function.error()));
          table->insert_or_assign(std::move(*name), std::move(*function));
          return {};
        });
    if (!done) return std::unexpected(std::move(done.error()));
    return table;
  }
  // In name order, so that equal parameters write equal documents.
  static serial::Value write(const std::unique_ptr<const CustomFunctions>& x, const serial::WriteContext& w) {
    const auto sorted = functions_by_name(*x);
    serial::Value out = serial::Value::map();
    out.reserve(sorted.size());
    for (const auto* entry : sorted)
      out.insert(serial::Value::text(entry->first), serial::Codec<CustomFunction>::write(entry->second, w));
    return out;
  }
};

}  // namespace
}  // namespace kvq::lang

namespace kvq::serial {

template <>
struct Description<lang::Parameters> {
  // Field order is part of the format, since the array form is read by position: swapping two
  // fields here would misread stored arrays.
  static constexpr auto value = record<lang::Parameters>(
      "Parameters", field("start_date", &lang::Parameters::start_date_).with<sim::Rfc3339Codec>(),
      field("custom_functions", &lang::Parameters::custom_functions_).with<lang::CustomFunctionsCodec>(),
      field("registry", &lang::Parameters::registry_));
};

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::lang::Parameters)

namespace kvq::lang {
namespace {

// The sealed parameters share what they seal; the document holds it inline.
struct SharedParametersCodec {
  static std::expected<std::shared_ptr<const Parameters>, serial::Error> read(serial::Reader& r) {
    auto inner = serial::Codec<Parameters>::read(r);
    if (!inner) return std::unexpected(std::move(inner.error()));
    // Each read makes an object of its own, so two sealed values that shared their parameters
    // before writing no longer share them once read back.
    return std::make_shared<const Parameters>(std::move(*inner));
  }
  static serial::Value write(const std::shared_ptr<const Parameters>& x, const serial::WriteContext& w) {
    return serial::Codec<Parameters>::write(*x, w);
  }
};

}  // namespace
}  // namespace kvq::lang

namespace kvq::serial {

template <>
struct Description<lang::SealedParameters> {
  static constexpr auto value = record<lang::SealedParameters>(
      "SealedParameters", field("internal", &lang::SealedParameters::internal_).with<lang::SharedParametersCodec>(),
      field("signature", &lang::SealedParameters::signature_));
};

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::lang::SealedParameters)
