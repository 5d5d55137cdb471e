// Reading the distributions: described records for the bodies, the two kinds of
// distribution externally tagged.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/uniswap_v3/factory/distributions.hpp"

namespace kvq::serial {

using namespace uniswap_v3;

template <>
struct Description<PoissonDistribution> {
  static constexpr auto value =
      record<PoissonDistribution>("PoissonDistribution",
                                  field("nb_of_users_to_simulate", &PoissonDistribution::nb_of_users_to_simulate))
          .deny_unknown_fields();
};
template <>
struct Description<LinearDistribution> {
  static constexpr auto value =
      record<LinearDistribution>("LinearDistribution",
                                 field("nb_of_users_to_simulate", &LinearDistribution::nb_of_users_to_simulate))
          .deny_unknown_fields();
};
// Field order is part of the format, because a body may also be an array: [1, 2] reads as min 1
// and max 2. Swapping the two fields would silently change what such documents mean.
template <>
struct Description<UniformDistribution> {
  static constexpr auto value =
      record<UniformDistribution>("UniformDistribution", field("min", &UniformDistribution::min),
                                  field("max", &UniformDistribution::max))
          .deny_unknown_fields();
};
// As an array, [0, 1] is a mean of 0 and a deviation of 1, so the order matters here too.
template <>
struct Description<NormalDistribution> {
  static constexpr auto value =
      record<NormalDistribution>("NormalDistribution", field("mean", &NormalDistribution::mean),
                                 field("std", &NormalDistribution::std))
          .deny_unknown_fields();
};
// Serves both "discrete" and "two_dim_discrete"; the bodies look alike, and the tag around them
// tells the two apart.
template <>
struct Description<Discrete> {
  static constexpr auto value = record<Discrete>("Discrete", field("weights", &Discrete::weights));
};

}  // namespace kvq::serial

// Placed after the descriptions, which must be specialised before anything instantiates them, and
// outside the namespace, hence the full names.
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::PoissonDistribution)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::LinearDistribution)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::UniformDistribution)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::NormalDistribution)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Discrete)

namespace kvq::serial {
namespace {

// A name's position is the index of its alternative in the variant: reading goes from name to
// index and writing from index to name. Reorder or extend these arrays together with the variants
// in the header.
constexpr std::array<std::string_view, 2> kFrequencyKinds = {"poisson", "linear"};
constexpr std::array<std::string_view, 4> kValueKinds = {"uniform", "normal", "discrete", "two_dim_discrete"};

// Reads the body of the kind `body` names into alternative I of the distribution's variant.
template <class Distribution, std::size_t I>
std::expected<Distribution, Error> read_kind(VariantBody& body) {
  using Kinds = decltype(Distribution::kind);
  auto x = body.newtype<std::variant_alternative_t<I, Kinds>>();
  if (!x) return std::unexpected(std::move(x.error()));
  // Built by index because Discrete occurs twice in ValueDistribution's variant, where
  // construction by type would be ambiguous.
  return Distribution{Kinds(std::in_place_index<I>, std::move(*x))};
}

template <class Distribution, std::size_t... I>
std::expected<Distribution, Error> read_kinds(Reader& r, std::string_view name, std::span<const std::string_view> kinds,
                                              std::index_sequence<I...>) {
  return read_external<Distribution>(r, name, kinds, [](VariantBody& body) {
    using Reading = std::expected<Distribution, Error> (*)(VariantBody&);
    constexpr std::array<Reading, sizeof...(I)> readers = {&read_kind<Distribution, I>...};
    return readers[body.index()](body);
  });
}

template <class Distribution>
std::expected<Distribution, Error> read_distribution(Reader& r, std::string_view name,
                                                     std::span<const std::string_view> kinds) {
  // The sequence comes from the variant's size, so a new alternative gets its reader without a
  // change here, but it still needs a name in the kinds array.
  return read_kinds<Distribution>(r, name, kinds,
                                  std::make_index_sequence<std::variant_size_v<decltype(Distribution::kind)>>());
}

template <class Variant>
Value write_kind(const Variant& x, std::span<const std::string_view> kinds, const WriteContext& w) {
  // The visit supplies the body's type, which selects the codec, while x.index() selects the tag;
  // the type alone could not separate the two Discrete alternatives.
  return std::visit(
      [&](const auto& body) { return external(kinds[x.index()], Codec<std::decay_t<decltype(body)>>::write(body, w)); },
      x);
}

}  // namespace

std::expected<FrequencyDistribution, Error> Codec<FrequencyDistribution>::read(Reader& r) {
  return read_distribution<FrequencyDistribution>(r, "FrequencyDistribution", kFrequencyKinds);
}

Value Codec<FrequencyDistribution>::write(const FrequencyDistribution& x, const WriteContext& w) {
  return write_kind(x.kind, kFrequencyKinds, w);
}

// {"two_dim_discrete": {"weights": [1, 2]}} matches name 3, so its body is read as Discrete into
// alternative 3, and write gives the same tag back.
std::expected<ValueDistribution, Error> Codec<ValueDistribution>::read(Reader& r) {
  return read_distribution<ValueDistribution>(r, "ValueDistribution", kValueKinds);
}

Value Codec<ValueDistribution>::write(const ValueDistribution& x, const WriteContext& w) {
  return write_kind(x.kind, kValueKinds, w);
}

}  // namespace kvq::serial
