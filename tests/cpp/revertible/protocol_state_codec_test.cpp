/*
 * Checks the JSON form of a boxed protocol state, an object whose one key is the type tag and
 * whose value is the body, in both directions and for malformed input. Each test calls registry()
 * first, so that the built-in states are registered before any text is read.
 */
#include <gtest/gtest.h>

#include "kvq/revertible/empty_state.hpp"
#include "kvq/revertible/protocol_state_codec.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::revertible {
namespace {

ProtocolStateRegistry& registry() {
  // The static runs the registration once per process, however many tests ask for the registry.
  static const bool registered = register_builtin_protocol_states(protocol_state_registry()).has_value();
  EXPECT_TRUE(registered);
  return protocol_state_registry();
}

TEST(ProtocolStateCodec, EmptyStateIsTaggedWithANullBody) {
  registry();
  ProtocolStatePtr state = std::make_unique<EmptyState>();
  EXPECT_EQ(*serial::to_json(state), R"({"EmptyState":null})");
  auto back = serial::from_json<ProtocolStatePtr>(R"({"EmptyState":null})");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_NE((*back)->as<EmptyState>(), nullptr);
}

TEST(ProtocolStateCodec, RefusesUnknownOrMalformedStates) {
  registry();
  const struct {
    const char* input;
    const char* error;
  } cases[] = {
      {R"({"Foo":null})", "unknown variant `Foo`, expected "},
      {R"({})", "expected externally tagged dyn ProtocolState"},
      {R"({"EmptyState":5})", "invalid type: integer `5`, expected unit struct EmptyState"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto read = serial::from_json<ProtocolStatePtr>(c.input);
    ASSERT_FALSE(read);
    // rfind from position 0 can match only at the start, so this compares a prefix and leaves open
    // what follows "expected " in the first case.
    EXPECT_EQ(read.error().text().rfind(c.error, 0), 0u) << read.error().text();
  }
}

}  // namespace
}  // namespace kvq::revertible
