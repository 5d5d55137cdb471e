/*
 * Writes a handle as a fixed marker text and reads it back by asking the process for its own
 * handle. Nothing of the handle's state goes into the record, so what is read back depends on the
 * process that reads it.
 */
#include "kvq/market_data/engine_access/handle_codecs.hpp"

#include <string_view>
#include <utility>

namespace kvq::serial {
namespace {

constexpr std::string_view kStateRuntime = "StateRuntime";
constexpr std::string_view kTessarulDataSource = "TessarulDataSource";

// Reads the marker text (its content is ignored), then binds the handle.
template <class Handle, class Bind>
std::expected<Handle, Error> read_marker(Reader& r, Bind bind) {
  // Read before binding, so a value that is not a text is refused without creating the runtime or
  // the configuration.
  auto text = read_str(r);
  if (!text) return std::unexpected(std::move(text.error()));
  auto handle = bind();
  // Only the first message of the chain goes into the reading error; the links beneath it are
  // dropped.
  if (!handle) return std::unexpected(r.fail(errors::custom(handle.error().messages().front())));
  return std::move(*handle);
}

}  // namespace

std::expected<market_data::StateRuntime, Error> Codec<market_data::StateRuntime>::read(Reader& r) {
  return read_marker<market_data::StateRuntime>(r, market_data::simulator_runtime);
}

Value Codec<market_data::StateRuntime>::write(const market_data::StateRuntime&, const WriteContext&) {
  return Value::text(kStateRuntime);
}

std::expected<market_data::TessarulDataSource, Error> Codec<market_data::TessarulDataSource>::read(Reader& r) {
  return read_marker<market_data::TessarulDataSource>(r, market_data::TessarulDataSource::from_process);
}

Value Codec<market_data::TessarulDataSource>::write(const market_data::TessarulDataSource&, const WriteContext&) {
  return Value::text(kTessarulDataSource);
}

}  // namespace kvq::serial
