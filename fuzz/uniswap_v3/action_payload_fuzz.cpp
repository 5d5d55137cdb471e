// Any document through the pool action readers, as JSON (first byte not 'm') or
// MessagePack (first byte 'm'): no crash; an action that reads writes a JSON and a
// MessagePack form that read back equal; a user-level action converts against a
// fixed pool to a raw action or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/actions/into_raw.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::uniswap_v3;

class FixedPool final : public PoolView {
 public:
  std::uint8_t decimals0() const override { return 18; }
  std::uint8_t decimals1() const override { return 6; }
  std::int64_t tick_spacing() const override { return 60; }
  kvq::wideint::I24 current_tick() const override { return kvq::wideint::I24(-200000); }
  kvq::wideint::U160 sqrt_price_x96() const override { return *get_sqrt_ratio_at_tick(kvq::wideint::I24(-200000)); }
  std::optional<PositionView> find_position(const kvq::core::EthAddr&, kvq::wideint::I24,
                                            kvq::wideint::I24) const override {
    return PositionView{1'000'000'000'000ULL, 5'000, 7'000};
  }
};

template <class T>
std::expected<T, ks::Error> read(std::string_view bytes, bool msgpack) {
  return msgpack ? ks::from_msgpack<T>(bytes) : ks::from_json<T>(bytes);
}

template <class T>
void check_round_trip(const T& action) {
  auto json = ks::to_json(action);
  auto again = json ? ks::from_json<T>(*json) : std::expected<T, ks::Error>(std::unexpected(json.error()));
  if (!again || !(*again == action)) std::abort();
  auto packed = ks::to_msgpack(action);
  auto unpacked = packed ? ks::from_msgpack<T>(*packed) : std::expected<T, ks::Error>(std::unexpected(packed.error()));
  if (!unpacked || !(*unpacked == action)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool msgpack = data[0] == 'm';
  const std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (auto raw = read<RawUniswapV3Action>(doc, msgpack)) check_round_trip(*raw);
  if (auto user = read<PyUniswapV3Action>(doc, msgpack)) {
    check_round_trip(*user);
    static const FixedPool pool;
    if (auto converted = into_raw(*user, pool, kvq::core::EthAddr())) check_round_trip(*converted);
  }
  if (!msgpack) {
    ks::JsonReader r(doc);
    (void)read_user_or_raw(r);
  }
  return 0;
}
