/*
 * Tests SimulationField as a plain value: equality, hashing, sharing between copies, and its JSON
 * and MessagePack forms. Fields are built directly from DynField and a scope, so no registry takes
 * part and nothing checks that a scope is registered. Round trips run in both record forms, while
 * the reader tables feed hand-written JSON to check normalization and error positions. The last
 * test compares hashes and packed bytes with the rows of field_hashes.txt, matched by name.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/vectors.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;
using kvq::core::IdentifierOrAddr;

DynField global(GlobalField::Kind kind) { return DynField::make<GlobalField>(kind); }
// The result is dereferenced unchecked, so the text must be a valid identifier or address.
IdentifierOrAddr scope(std::string_view text) { return *IdentifierOrAddr::from_str(text); }

constexpr auto kCurrentTime = GlobalField::Kind::CurrentTime;
constexpr auto kLastUpdate = GlobalField::Kind::LastUpdate;

TEST(SimulationField, EqualityAndHashing) {
  // The same address in two spellings. As scopes they must compare equal, whereas the identifiers
  // pool and Pool in the table must not.
  const std::string lower = "0x" + std::string(40, 'a'), upper = "0x" + std::string(40, 'A');
  struct Case {
    SimulationField a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      // distinct field objects of equal value
      {BaseField{global(kCurrentTime)}, BaseField{global(kCurrentTime)}, true},
      {BaseField{global(kCurrentTime)}, BaseField{global(kLastUpdate)}, false},
      {BaseField{global(kCurrentTime)}, ProtocolField{global(kCurrentTime), scope("common")}, false},
      {ProtocolField{global(kCurrentTime), scope(lower)}, ProtocolField{global(kCurrentTime), scope(upper)}, true},
      {ProtocolField{global(kCurrentTime), scope("pool")}, ProtocolField{global(kCurrentTime), scope("Pool")}, false},
      {AgentProtocolField{global(kCurrentTime), scope("all"), kvq::core::ArcStr("alice")},
       AgentProtocolField{global(kCurrentTime), scope("all"), kvq::core::ArcStr("alice")}, true},
      {AgentProtocolField{global(kCurrentTime), scope("all"), kvq::core::ArcStr("alice")},
       AgentProtocolField{global(kCurrentTime), scope("all"), kvq::core::ArcStr("bob")}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal);
    // Hashes are compared just for equal pairs, because unequal values are allowed to collide.
    if (cases[i].equal) {
      EXPECT_EQ(cases[i].a.hash(), cases[i].b.hash());
    }
  }
  // Five insertions leave three keys: the two CurrentTime base fields merge, LastUpdate stands
  // alone, and the two spellings of the address merge.
  std::unordered_set<SimulationField> keys{cases[0].a, cases[0].b, cases[1].b, cases[3].a, cases[3].b};
  EXPECT_EQ(keys.size(), 3u);
}

TEST(SimulationField, CopiesShareTheFieldObject) {
  const SimulationField a = BaseField{global(kCurrentTime)};
  const SimulationField b = a;
  // Comparing values would not show this, since two separately made fields of the same kind are
  // equal as well; same_object tells a shared object from an equal one.
  EXPECT_TRUE(a.field().same_object(b.field()));
}

TEST(SimulationField, DocumentForms) {
  const SimulationField base = BaseField{global(kCurrentTime)};
  const SimulationField agent = AgentProtocolField{global(kLastUpdate), scope("all"), kvq::core::ArcStr("arbitrageur")};
  EXPECT_EQ(*ks::to_json(base), R"({"BaseField":{"field":{"GlobalField":"CurrentTime"}}})");
  EXPECT_EQ(*ks::to_json(agent),
            R"({"AgentProtocolField":{"field":{"GlobalField":"LastUpdate"},"protocol":"all","agent":"arbitrageur"}})");
  // In array form the position replaces the member name, so the order field, protocol, agent is
  // part of the format and cannot be changed without breaking stored documents.
  EXPECT_EQ(*ks::to_json(agent, ks::JsonStyle::Compact, ks::WriteContext{ks::RecordForm::FieldArray}),
            R"({"AgentProtocolField":[{"GlobalField":"LastUpdate"},"all","arbitrageur"]})");
  for (const SimulationField& f :
       {base, agent, SimulationField(ProtocolField{global(kCurrentTime), scope("common")})}) {
    // Reading takes no hint about the form, so one reader has to accept both the named and the
    // positional body.
    for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
      auto back = ks::from_json<SimulationField>(*ks::to_json(f, ks::JsonStyle::Compact, ks::WriteContext{form}));
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(*back, f);
      // The positional MessagePack form of pickled metric names.
      auto unpacked = ks::from_msgpack<SimulationField>(*ks::to_msgpack(f, form));
      ASSERT_TRUE(unpacked) << unpacked.error().text();
      EXPECT_EQ(*unpacked, f);
    }
  }
}

TEST(SimulationField, ReaderTable) {
  const std::string now = R"({"GlobalField":"CurrentTime"})";
  // Accepted input is written out again before comparing, so the right side shows the normal form:
  // the unknown "note" is dropped and the members return to their fixed order. The columns are
  // part of the expectation. For {"BaseField":{}} the missing field is reported at column 15, the
  // inner closing brace, where the reader learns that no more members follow. A variant named
  // alone gives an error without a position.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"BaseField":{"field":)" + now + R"(,"note":1}})",
       R"({"BaseField":{"field":{"GlobalField":"CurrentTime"}}})"},
      {R"({"ProtocolField":{"protocol":"common","field":)" + now + "}}",
       R"({"ProtocolField":{"field":{"GlobalField":"CurrentTime"},"protocol":"common"}})"},
      {R"({"BaseField":{"field":[)" + now + "]}}", R"({"BaseField":{"field":{"GlobalField":"CurrentTime"}}})"},
      {R"({"BaseField":{"field":{"GlobalField":{"LastUpdate":null}}}})",
       R"({"BaseField":{"field":{"GlobalField":"LastUpdate"}}})"},
      {R"({"ProtocolField":[{"GlobalField":"LastUpdate"}]})",
       "!invalid length 1, expected struct variant SimulationField::ProtocolField with 2 elements at line 1 column 47"},
      {R"({"BaseField":{}})", "!missing field `field` at line 1 column 15"},
      {R"({"AgentProtocolField":{"field":)" + now + R"(,"agent":"a"}})",
       "!missing field `protocol` at line 1 column 73"},
      {R"({"BaseField":{"field":{}}})", "!expected externally tagged dyn Field at line 1 column 24"},
      {R"({"BaseField":{"field":[]}})",
       "!invalid length 0, expected tuple struct DynField with 1 element at line 1 column 24"},
      {R"({"BaseField":{"field":{"GlobalField":"Now"}}})",
       "!unknown variant `Now`, expected `CurrentTime` or `LastUpdate` at line 1 column 42"},
      {R"("BaseField")", "!invalid type: unit variant, expected struct variant"},
      {R"({"Base":{}})",
       "!unknown variant `Base`, expected one of `BaseField`, `ProtocolField`, `AgentProtocolField` at line 1 column "
       "7"},
  };
  for (const auto& [json, expected] : cases) {
    auto field = ks::from_json<SimulationField>(json);
    EXPECT_EQ(field ? *ks::to_json(*field) : "!" + field.error().text(), expected) << json;
  }
  // An unregistered tag names the registered ones.
  auto unknown = ks::from_json<SimulationField>(R"({"BaseField":{"field":{"Pool":1}}})");
  ASSERT_FALSE(unknown);
  // Only the start of the message and one known tag are checked, so registering further field
  // types does not break the test.
  EXPECT_TRUE(unknown.error().text().starts_with("unknown variant `Pool`, expected one of `"))
      << unknown.error().text();
  EXPECT_NE(unknown.error().text().find("`GlobalField`"), std::string::npos);
}

// Hash values and positional MessagePack bytes against an independent Python
// reference; an address is hashed by its bytes, whatever its letter case.
TEST(SimulationField, AgreesWithTheReference) {
  // The keys are labels that match the first column of the file; they are not parsed. Fields
  // listed under one label must all have the same hash.
  std::map<std::string, std::vector<SimulationField>> fields;
  fields["current_time"] = {BaseField{global(kCurrentTime)}};
  fields["last_update"] = {BaseField{global(kLastUpdate)}};
  fields["common.last_update"] = {ProtocolField{global(kLastUpdate), scope("common")}};
  fields["arbitrageur.all.current_time"] = {
      AgentProtocolField{global(kCurrentTime), scope("all"), kvq::core::ArcStr("arbitrageur")}};
  std::string mixed = "0x", lower = "0x";
  // Each pass adds two digits to both texts, so 20 passes give the 40 hex digits of an address.
  for (int i = 0; i < 20; ++i) mixed += "aB", lower += "ab";
  fields["address.current_time"] = {ProtocolField{global(kCurrentTime), scope(mixed)},
                                    ProtocolField{global(kCurrentTime), scope(lower)}};
  const auto rows = kvq::test::read_vectors("field_hashes.txt");
  // Together with fields.at below, which throws on an unknown label, this keeps the file and the
  // map in step when either gains an entry.
  ASSERT_EQ(rows.size(), fields.size());
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    SCOPED_TRACE(row[0]);
    const auto& same = fields.at(row[0]);
    std::string packed;
    // Two hex digits make one byte, so "91" becomes 0x91. The text must have an even length, as a
    // lone last digit would be read as a byte of its own.
    for (std::size_t i = 0; i < row[1].size(); i += 2)
      packed.push_back(char(std::stoi(row[1].substr(i, 2), nullptr, 16)));
    // Only the first field of a label is packed and compared, while the hash is checked for each
    // of them.
    EXPECT_EQ(*ks::to_msgpack(same.front(), ks::RecordForm::FieldArray), packed);
    for (const SimulationField& f : same) EXPECT_EQ(f.hash(), std::stoull(row[2], nullptr, 16));
  }
}

}  // namespace
