/*
 * Describes the process types field by field and turns a process into its tagged JSON form and
 * back. Each Description lists a type's keys, the macros take up the record types, and the
 * variant's codec puts whichever record a process holds under a tag from kProcessTags. Reading and
 * writing both go by position in that table, so its order ties the two directions together.
 */
#include "kvq/spot/process_codec.hpp"

#include <array>
#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::spot {

constexpr std::string_view seeded_process_name(ProcessKind k) {
  return k == ProcessKind::Wgn ? "WGNProcess" : "GBMProcess";
}

}  // namespace kvq::spot

template <>
struct kvq::serial::Description<kvq::spot::Pcg64> {
  using T = kvq::spot::Pcg64;
  // The order of the fields counts, since a record may also come as an array in key order: state
  // is then first, increment second.
  static constexpr auto value = record<T>("Pcg64", field("state", &T::state), field("increment", &T::increment));
};

template <>
struct kvq::serial::Description<kvq::spot::NormalProcess> {
  using T = kvq::spot::NormalProcess;
  static constexpr auto value = record<T>("NormalProcess", field("rng", &T::rng), field("config", &T::config),
                                          field("use_antithetic_variates", &T::use_antithetic_variates));
};

template <kvq::spot::ProcessKind K>
struct kvq::serial::Description<kvq::spot::SeededProcess<K>> {
  using T = kvq::spot::SeededProcess<K>;
  static constexpr auto value =
      record<T>(kvq::spot::seeded_process_name(K), field("rng", &T::rng), field("config", &T::config),
                field("current_timestamp", &T::current_timestamp));
};

template <>
struct kvq::serial::Description<kvq::spot::OUProcess> {
  using T = kvq::spot::OUProcess;
  // Unlike the seeded processes, an OU process is saved without a generator.
  static constexpr auto value =
      record<T>("OUProcess", field("config", &T::config), field("current_timestamp", &T::current_timestamp));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::Pcg64)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::NormalProcessConfig)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::NormalProcess)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::WGNProcessConfigCalibrated)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::GBMProcessConfigCalibrated)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::OUProcessConfig)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::WGNProcess)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::GBMProcess)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::OUProcess)

namespace kvq::serial {

namespace {
// In the order of the process variants.
constexpr std::array<std::string_view, 3> kProcessTags{"Wgn", "Gbm", "OU"};
}  // namespace

std::expected<spot::StochasticProcess, Error> Codec<spot::StochasticProcess>::read(Reader& r) {
  return read_external<spot::StochasticProcess>(
      r, "StochasticProcess", kProcessTags, [](VariantBody& b) -> std::expected<spot::StochasticProcess, Error> {
        switch (b.index()) {
          case 0: return spot::StochasticProcess(KVQ_TRY(b.newtype<spot::WGNProcess>()));
          case 1: return spot::StochasticProcess(KVQ_TRY(b.newtype<spot::GBMProcess>()));
          // Index 2, OU, lands in default; a fourth tag would land here too and be read as OU
          // unless it got its own case.
          default: return spot::StochasticProcess(KVQ_TRY(b.newtype<spot::OUProcess>()));
        }
      });
}

Value Codec<spot::StochasticProcess>::write(const spot::StochasticProcess& x, const WriteContext& w) {
  return std::visit(
      [&](const auto& p) {
        using P = std::remove_cvref_t<decltype(p)>;
        // The index of the alternative held picks the tag: a process at index 1 is written under
        // Gbm, which read turns back into a GBMProcess through case 1.
        return external(kProcessTags[x.get().index()], Codec<P>::write(p, w));
      },
      x.get());
}

}  // namespace kvq::serial
