#pragma once
// Checks shared by the tests of the pool's two field families: a field's text
// and documents read back equal, distinct fields compare and hash apart, and
// the document forms and reading errors come out as expected.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fields/parse_text.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::uniswap_v3::testing {

// The parser of a pool of WETH (token0) and USDC (token1).
template <class P>
P weth_usdc() {
  P p;
  EXPECT_TRUE(p.whitelist.add_texts(std::vector<std::string_view>{"WETH", "USDC"}));
  return p;
}

// The canonical text (after `prefix`, the scopes the registry writes) parses
// back equal; so do the field's documents in both record forms, as JSON and as
// MessagePack, and the pickled metric name that holds it.
inline void expect_round_trips(const fields::FieldParser& p, std::string_view prefix,
                               const fields::SimulationField& metric) {
  namespace ks = kvq::serial;
  const fields::DynField& held = metric.field();
  const std::string text = p.to_text(held);
  SCOPED_TRACE(text);
  auto back = fields::testing::parse_text(p, std::string(prefix) + text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, held);
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto json = ks::from_json<fields::DynField>(*ks::to_json(held, ks::JsonStyle::Compact, ks::WriteContext{form}));
    ASSERT_TRUE(json) << json.error().text();
    EXPECT_EQ(*json, held);
    auto packed = ks::from_msgpack<fields::DynField>(*ks::to_msgpack(held, form));
    ASSERT_TRUE(packed) << packed.error().text();
    EXPECT_EQ(*packed, held);
  }
  auto pickled = fields::simulation_field_from_msgpack(*fields::simulation_field_to_msgpack(metric));
  ASSERT_TRUE(pickled) << pickled.error().text();
  EXPECT_EQ(*pickled, metric);
}

// Every two distinct entries are unequal and hash apart.
template <class F>
void expect_identity_by_value(const std::vector<F>& all) {
  const auto hash = [](const F& f) {
    core::SipHasher13 h;
    f.hash(h);
    return h.finish();
  };
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = 0; j < all.size(); ++j) {
      const bool same = i == j;
      EXPECT_EQ(fields::DynField::make<F>(all[i]) == fields::DynField::make<F>(all[j]), same)
          << all[i].debug_text() << " vs " << all[j].debug_text();
      if (!same) {
        EXPECT_NE(hash(all[i]), hash(all[j])) << all[i].debug_text() << " vs " << all[j].debug_text();
      }
    }
}

struct FormCase {
  fields::DynField field;
  std::string json;        // by name
  std::string positional;  // records as arrays
  std::string debug;
};

inline void expect_forms(const std::vector<FormCase>& cases) {
  namespace ks = kvq::serial;
  for (const FormCase& c : cases) {
    EXPECT_EQ(*ks::to_json(c.field), c.json);
    EXPECT_EQ(*ks::to_json(c.field, ks::JsonStyle::Compact, ks::WriteContext{ks::RecordForm::FieldArray}),
              c.positional);
    EXPECT_EQ(c.field->debug_text(), c.debug);
  }
}

// The parser's document and debug texts; it reads back from MessagePack in both
// record forms with its whitelist.
template <class P>
void expect_parser_forms(const P& parser, std::string_view json, std::string_view debug) {
  namespace ks = kvq::serial;
  const std::unique_ptr<fields::FieldParser> held = std::make_unique<P>(parser);
  EXPECT_EQ(*ks::to_json(held), json);
  EXPECT_EQ(held->debug_text(), debug);
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto back = ks::from_msgpack<std::unique_ptr<fields::FieldParser>>(*ks::to_msgpack(held, form));
    ASSERT_TRUE(back) << back.error().text();
    const auto* read = (*back)->template as<P>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->whitelist, parser.whitelist);
  }
}

struct ReadCase {
  std::string json;
  std::optional<fields::DynField> field;  // none: refused
  std::string error;                      // the refusal's text, when given
};

inline void expect_reads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = kvq::serial::from_json<fields::DynField>(c.json);
    if (c.field) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, *c.field);
    } else {
      ASSERT_FALSE(read);
      if (!c.error.empty()) {
        EXPECT_EQ(read.error().text(), c.error);
      }
    }
  }
}

}  // namespace kvq::uniswap_v3::testing
