// A reading error carries the document path of the value it refused, what the
// innermost described field expected there, and the text written there; its own
// text stays the reader's. An untagged form reports its fixed text at the place of
// the variant that got furthest.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "kvq/serial/enums.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"

namespace ks = kvq::serial;

namespace path_toy {
struct Leg {
  std::uint64_t blocks = 0;
  std::string pool;
};
struct Plan {
  std::vector<Leg> legs;
  std::map<std::string, std::uint64_t> wallet;
  Leg first;
};
// Untagged: a span of two bounds, or one of a single length.
struct Bounds {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
struct Length {
  std::uint64_t length = 0;
};
struct Span {
  std::variant<Bounds, Length> form;
};
}  // namespace path_toy

template <>
struct ks::Description<path_toy::Leg> {
  using T = path_toy::Leg;
  static constexpr auto value =
      record<T>("Leg", field("blocks", &T::blocks).expecting("a count of blocks"),
                field("pool", &T::pool, Presence::Default).expecting("the pool's name", TextShape::Name))
          .deny_unknown_fields();
};
template <>
struct ks::Description<path_toy::Plan> {
  using T = path_toy::Plan;
  static constexpr auto value =
      record<T>("Plan", field("legs", &T::legs, Presence::Default), field("wallet", &T::wallet, Presence::Default),
                field("first", &T::first, Presence::Default));
};
template <>
struct ks::Description<path_toy::Bounds> {
  using T = path_toy::Bounds;
  static constexpr auto value =
      record<T>("Bounds", field("start", &T::start), field("end", &T::end).expecting("the last block"))
          .deny_unknown_fields();
};
template <>
struct ks::Description<path_toy::Length> {
  using T = path_toy::Length;
  static constexpr auto value = record<T>("Length", field("length", &T::length)).deny_unknown_fields();
};
template <>
struct ks::Codec<path_toy::Leg> : ks::DeclaredRecord<path_toy::Leg> {};
template <>
struct ks::Codec<path_toy::Plan> : ks::DeclaredRecord<path_toy::Plan> {};
template <>
struct ks::Codec<path_toy::Bounds> : ks::DeclaredRecord<path_toy::Bounds> {};
template <>
struct ks::Codec<path_toy::Length> : ks::DeclaredRecord<path_toy::Length> {};
KVQ_SERIAL_RECORD_READ_WRITE(path_toy::Leg)
KVQ_SERIAL_RECORD_READ_WRITE(path_toy::Plan)
KVQ_SERIAL_RECORD_READ_WRITE(path_toy::Bounds)
KVQ_SERIAL_RECORD_READ_WRITE(path_toy::Length)

template <>
struct ks::Codec<path_toy::Span> {
  static std::expected<path_toy::Span, Error> read(Reader& r) {
    auto wrap = [](auto form) { return path_toy::Span{std::move(form)}; };
    return read_untagged<path_toy::Span>(
        r, "Span", [&](Reader& vr) { return read_mapped<path_toy::Bounds>(vr, wrap); },
        [&](Reader& vr) { return read_mapped<path_toy::Length>(vr, wrap); });
  }
};

namespace {

// The path as "a.b[1].c".
std::string path_of(const ks::Error& e) {
  std::string out;
  for (const ks::PathStep& step : e.path()) {
    if (step.kind == ks::PathStep::Kind::Index)
      out += "[" + std::to_string(step.index) + "]";
    else
      out += (out.empty() ? "" : ".") + step.name;
  }
  return out;
}

struct PathCase {
  const char* json;
  const char* path;
  const char* expected;  // what the innermost described field expected
  const char* text;      // the reader's own text, unchanged
};

template <class T, std::size_t N>
void expect_cases(const PathCase (&cases)[N]) {
  for (const PathCase& c : cases) {
    auto read = ks::from_json<T>(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(path_of(read.error()), c.path) << c.json;
    EXPECT_EQ(read.error().expected().what, c.expected) << c.json;
    EXPECT_EQ(read.error().text(), c.text) << c.json;
  }
}

TEST(ErrorPath, EachLevelAddsItsStepAndTheInnermostFieldSaysWhatItExpected) {
  const PathCase cases[] = {
      {R"({"legs": [{"blocks": 1}, {"blocks": "x"}]})", "legs[1].blocks", "a count of blocks",
       "invalid type: string \"x\", expected u64 at line 1 column 39"},
      {R"({"wallet": {"WETH": 1, "USDC": -2}})", "wallet.USDC", "",
       "invalid value: integer `-2`, expected u64 at line 1 column 33"},
      {R"({"first": {"pool": "p"}})", "first.blocks", "a count of blocks",
       "missing field `blocks` at line 1 column 23"},
      {R"({"first": {"blocks": 1, "blocks": 2}})", "first.blocks", "a count of blocks",
       "duplicate field `blocks` at line 1 column 32"},
      {R"({"first": {"blocks": 1, "pol": "p"}})", "first.pol", "",
       "unknown field `pol`, expected `blocks` or `pool` at line 1 column 29"},
      {R"({"legs": {}})", "legs", "", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"("x")", "", "", "invalid type: string \"x\", expected struct Plan at line 1 column 3"},
  };
  expect_cases<path_toy::Plan>(cases);
}

TEST(ErrorPath, TheTextWrittenAtTheRefusedPlaceIsKept) {
  auto read = ks::from_json<path_toy::Plan>(R"({"first": {"blocks": "ten"}})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().written(), "ten");
  EXPECT_EQ(read.error().expected().shape, ks::TextShape::Any);
  // A number wrote no text.
  auto negative = ks::from_json<path_toy::Plan>(R"({"first": {"blocks": -1}})");
  ASSERT_FALSE(negative);
  EXPECT_FALSE(negative.error().written());
}

TEST(ErrorPath, AnUntaggedFormFailsAtThePlaceOfTheVariantThatGotFurthest) {
  const PathCase cases[] = {
      // Bounds found its start before failing; Length found nothing.
      {R"({"start": 1, "end": "x"})", "end", "the last block", "data did not match any variant of untagged enum Span"},
      {R"({"start": 1})", "end", "the last block", "data did not match any variant of untagged enum Span"},
      // Length found its field; Bounds found nothing.
      {R"({"length": "x"})", "length", "", "data did not match any variant of untagged enum Span"},
      // Neither found anything: the first variant's place.
      {R"({})", "start", "", "data did not match any variant of untagged enum Span"},
  };
  expect_cases<path_toy::Span>(cases);
}

// Every reader returns its value or an error: a result that holds a value stays the
// size of the value and one pointer, whatever the error holds.
static_assert(sizeof(ks::Error) == sizeof(void*));
static_assert(sizeof(std::expected<std::uint64_t, ks::Error>) <= 2 * sizeof(std::uint64_t));

TEST(ErrorPath, ACopyHoldsItsOwnPlaceAndADefaultErrorNone) {
  auto read = ks::from_json<path_toy::Plan>(R"({"first": {"blocks": "ten"}})");
  ASSERT_FALSE(read);
  const ks::Error original = read.error();
  ks::Error copy = original;
  ASSERT_EQ(copy, original);
  // Changing the copy leaves the original as it was.
  ks::Error moved_out = std::move(copy).within_index(3).expecting({"a plan"});
  EXPECT_EQ(path_of(original), "first.blocks");
  EXPECT_EQ(path_of(moved_out), "[3].first.blocks");
  EXPECT_EQ(moved_out.expected().what, "a count of blocks");
  EXPECT_EQ(moved_out.written(), "ten");
  EXPECT_NE(moved_out, original);
  copy = moved_out;
  EXPECT_EQ(copy, moved_out);

  const ks::Error none;
  EXPECT_EQ(none, ks::Error(""));
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(none.position());
  EXPECT_TRUE(none.path().empty());
  EXPECT_EQ(none.progress(), 0u);
  // A default error takes a place and an expectation as any other does.
  ks::Error placed = ks::Error(none).with_position({1, 2, 3}).within_field("legs").expecting({"a plan"});
  EXPECT_EQ(placed.position(), (ks::Position{1, 2, 3}));
  EXPECT_EQ(path_of(placed), "legs");
  EXPECT_EQ(placed.expected().what, "a plan");
  EXPECT_TRUE(none.path().empty());
}

}  // namespace
