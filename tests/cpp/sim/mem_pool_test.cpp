/*
 * Checks how batches of transaction requests merge into one sequence, and how the pool that holds
 * requests is written, read back and printed. The ordering tests first pin down the key that ranks
 * doubles, NaNs included, then the merge, whose results follow that same ranking. The pool tests
 * compare texts instead of objects: a pool read back counts as equal when it writes the same JSON.
 * Requests come from one helper and differ only in source and order.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/document_forms.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/mem_pool.hpp"
#include "kvq/sim/request_order.hpp"

namespace kvq::sim {
namespace {

namespace ks = kvq::serial;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A request told apart by its source.
TxRequest request(std::string_view source, double order) {
  // The payload's args are an empty object, which is why the written forms below show "args":{}.
  // Both identifiers go through value(), so the helper relies on the two names being accepted.
  return TxRequest(core::Identifier::create("pool").value(), core::ArcStr(source), core::EthAddr{}, order,
                   std::make_unique<GenericPayload>(core::Identifier::create("swap").value(), ks::Value::object()));
}

// A plain < cannot rank these values: it treats -0.0 and 0.0 as equal and is false for any
// comparison with a NaN. The keys must separate them all.
TEST(RequestOrder, TotalOrderOfFloats) {
  const double ascending[] = {-kNaN,
                              -kInf,
                              -1e300,
                              -1.0,
                              -std::numeric_limits<double>::denorm_min(),
                              -0.0,
                              0.0,
                              std::numeric_limits<double>::denorm_min(),
                              2.5,
                              1e300,
                              kInf,
                              kNaN};
  // Comparing neighbours strictly is enough, as the rest follows by transitivity; the i + 1 bound
  // keeps the last pair inside the array.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(total_order_key(ascending[i]), total_order_key(ascending[i + 1])) << i;
  // NaNs with payloads sit beyond the plain NaN of their sign.
  const double big_nan = std::bit_cast<double>(std::uint64_t{0x7fffffffffffffff});
  EXPECT_LT(total_order_key(kNaN), total_order_key(big_nan));
  // Among negative values the ranking is mirrored, so the NaN with the larger payload comes first
  // here and last in the check above.
  EXPECT_LT(total_order_key(-big_nan), total_order_key(-kNaN));
}

TEST(RequestOrder, MergesBatchesByOrderThenPositionThenBatch) {
  struct Item {
    const char* name;
    double order;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<Item>> batches;  // in the order the generators were asked
    std::vector<const char*> expected;
  };
  // In the "equal in both keys" case a1 and c1 share order 1 and position 1, so batch 0 precedes
  // batch 2; a0, c0 and d0 follow with order 7 and position 0. In the -0.0 case neg0 at position 0
  // precedes neg1 at position 1 although its batch was asked later: position outranks batch.
  const Case cases[] = {
      {"equal orders interleave across generators",
       {{{"a0", 0}, {"a1", 0}}, {{"b0", 0}, {"b1", 0}}},
       {"a0", "b0", "a1", "b1"}},
      {"the first generator asked goes first", {{{"a", 1}}, {{"b", 1}}}, {"a", "b"}},
      {"a later request of lower order goes first", {{{"x0", 1}, {"x1", 1}, {"x2", 0.5}}}, {"x2", "x0", "x1"}},
      {"orders across generators",
       {{{"three", 3}}, {{"zero", 0}, {"two_and_a_half", 2.5}}, {{"minus_five", -5}}},
       {"minus_five", "zero", "two_and_a_half", "three"}},
      {"-0.0 before 0.0 whatever the positions",
       {{{"pos0", 0.0}, {"neg1", -0.0}}, {{"neg0", -0.0}}},
       {"neg0", "neg1", "pos0"}},
      {"+NaN after every number, -NaN before",
       {{{"nan", kNaN}, {"inf", kInf}}, {{"big", 1e308}, {"neg_nan", -kNaN}, {"neg_inf", -kInf}}},
       {"neg_nan", "neg_inf", "big", "inf", "nan"}},
      {"equal in both keys keeps batch order",
       {{{"a0", 7}, {"a1", 1}}, {}, {{"c0", 7}, {"c1", 1}}, {{"d0", 7}}},
       {"a1", "c1", "a0", "c0", "d0"}},
      {"nothing to order", {{}, {}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<TxRequest>> batches;
    for (const auto& batch : c.batches) {
      // An empty batch still gets its slot, which keeps the batch numbers in step with the table.
      // The reference is used only until the next emplace_back, which may move the vectors.
      auto& out = batches.emplace_back();
      for (const auto& item : batch) out.push_back(request(item.name, item.order));
    }
    std::vector<std::string> got;
    for (const auto& r : order_requests(batches)) got.emplace_back(r.source.as_str());
    // The expected names become strings so that the comparison is by text and not by pointer.
    EXPECT_EQ(got, std::vector<std::string>(c.expected.begin(), c.expected.end())) << c.what;
  }
}

TEST(MemPool, RoundTripsJsonInBothShapesAndMessagePack) {
  LegacySimulatorMemPool pool;
  pool.tx.push_back(request("a", 1));
  pool.tx.push_back(request("b", -0.5));
  const std::string json = test::write_json(pool);
  EXPECT_EQ(json, R"({"tx":[{"protocol":"pool","source":"a","sender":"0x0000000000000000000000000000000000000000",)"
                  R"("order":1.0,"payload":{"GenericPayload":{"name":"swap","args":{}}}},)"
                  R"({"protocol":"pool","source":"b","sender":"0x0000000000000000000000000000000000000000",)"
                  R"("order":-0.5,"payload":{"GenericPayload":{"name":"swap","args":{}}}}]})");
  // The three opening brackets are the pool record, its tx sequence and the first request record.
  const std::string positional = test::write_json(pool, ks::RecordForm::FieldArray);
  EXPECT_TRUE(positional.starts_with(R"([[["pool","a","0x0000000000000000000000000000000000000000",1.0,)"))
      << positional;
  // The reader is not told which shape it gets; both must lead back to the same field-map text.
  for (const std::string& text : {json, positional}) {
    auto back = ks::from_json<LegacySimulatorMemPool>(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(test::write_json(*back), json);
  }
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto back = ks::from_msgpack<LegacySimulatorMemPool>(ks::to_msgpack(pool, form).value());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(test::write_json(*back), json);
  }
  // An unknown field is skipped, not refused, and does not come back when the pool is written.
  EXPECT_EQ(test::write_json(ks::from_json<LegacySimulatorMemPool>(R"({"other":1,"tx":[]})").value()), R"({"tx":[]})");
}

TEST(MemPool, RefusesFaultyDocuments) {
  struct Case {
    const char* json;
    const char* error;
  };
  // An array is read as the record's fields by position: "[]" lacks tx, while in "[[],[]]" the
  // first element is tx and the second is one too many.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct LegacySimulatorMemPool with 1 element"},
      {"[[],[]]", "trailing characters"},
      {"{}", "missing field `tx`"},
      {R"({"tx":[],"tx":[]})", "duplicate field `tx`"},
      {R"({"tx":{}})", "invalid type: map, expected a sequence"},
      {R"({"tx":[[]]})", "invalid length 0, expected struct TxRequest with 5 elements"},
      {"null", "invalid type: null, expected struct LegacySimulatorMemPool"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::json_error<LegacySimulatorMemPool>(c.json), c.error) << c.json;
}

TEST(MemPool, DebugTextListsTheRequests) {
  LegacySimulatorMemPool pool;
  EXPECT_EQ(debug_string(pool), "LegacySimulatorMemPool { tx: [] }");
  pool.tx.push_back(request("a", 2));
  pool.tx.push_back(request("b", kNaN));
  // This text is itself a format string: doubled braces come out as single ones, and the two plain
  // {} take the source and the order. It is a runtime value, hence fmt::runtime below.
  const std::string request_text = R"(TxRequest {{ protocol: Identifier("pool"), source: ArcStr("{}"), )"
                                   R"(sender: EthAddr(0x0000000000000000000000000000000000000000), order: {}, )"
                                   R"(payload: GenericPayload {{ name: Identifier("swap"), args: {{}} }} }})";
  EXPECT_EQ(debug_string(pool), "LegacySimulatorMemPool { tx: [" + fmt::format(fmt::runtime(request_text), "a", "2.0") +
                                    ", " + fmt::format(fmt::runtime(request_text), "b", "NaN") + "] }");
}

}  // namespace
}  // namespace kvq::sim
