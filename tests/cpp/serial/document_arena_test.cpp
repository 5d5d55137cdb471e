// A document read whole, JSON or MessagePack, keeps the values below its root in
// storage the root owns: every way of taking a value out of a document must leave
// it whole after the document is gone, and every change to a document must land
// in storage of its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/alloc_counter.hpp"
#include "format_helpers.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/msgpack.hpp"

namespace ks = kvq::serial;

namespace {

// Long texts (beyond the inline limit), an escaped one, nesting and every scalar.
const std::string kDocument =
    R"([{"name":"a text longer than sixteen bytes","tags":["x","y\u00e9 and an escaped long text"],)"
    R"("n":-12,"big":340282366920938463463374607431768211455,"f":0.5,"ok":true,"none":null},)"
    R"([[1,2,[3,"deep text, also longer than sixteen"]],{}],"a root-level long text element"])";

const std::string kFirst = R"({"name":"a text longer than sixteen bytes","tags":["x","yé and an escaped long text"],)"
                           R"("n":-12,"big":340282366920938463463374607431768211455,"f":0.5,"ok":true,"none":null})";
const std::string kWhole =
    "[" + kFirst + R"(,[[1,2,[3,"deep text, also longer than sixteen"]],{}],"a root-level long text element"])";

std::string compact(const ks::Value& v) { return *ks::write_json(v); }

std::unique_ptr<ks::Value> read(const std::string& text) { return std::make_unique<ks::Value>(*ks::read_json(text)); }

// `rows` small records, each with a text, an extension and a byte string too long
// to stand inline, and a pair of numbers.
ks::Value records(int rows) {
  ks::Value out = ks::Value::array();
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    out.push(
        ks::Value::map_of({ks::Value::text("name"), ks::Value::text("record " + n + ", a text longer than sixteen"),
                           ks::Value::text("ext"), ks::Value::ext(7, "extension data of record " + n),
                           ks::Value::text("bin"), ks::Value::bytes(std::string(24, static_cast<char>(i))),
                           ks::Value::text("pair"), ks::Value::array({ks::Value::uint(i), ks::Value::integer(-i)})}));
  }
  return out;
}

}  // namespace

TEST(DocumentArena, ValuesTakenOutOfADocumentOutliveIt) {
  const std::string& whole = kWhole;
  ASSERT_EQ(compact(*read(kDocument)), whole);
  // Each way out of a document, and what it must hold once the document is freed.
  const struct {
    const char* how;
    std::function<ks::Value(ks::Value&)> take;
    std::string expected;
  } cases[] = {
      {"moved root", [](ks::Value& doc) { return std::move(doc); }, whole},
      {"copied root", [](ks::Value& doc) { return doc; }, whole},
      {"copied member", [](ks::Value& doc) { return std::as_const(doc).items()[0]; }, kFirst},
      {"moved member", [](ks::Value& doc) { return std::move(doc.items()[1]); },
       R"([[1,2,[3,"deep text, also longer than sixteen"]],{}])"},
      {"moved text", [](ks::Value& doc) { return std::move(doc.items()[2]); }, R"("a root-level long text element")"},
      {"copied nested text", [](ks::Value& doc) { return *std::as_const(doc).items()[0].find("tags")->items().data(); },
       R"("x")"},
      {"copied deep array", [](const ks::Value& doc) { return doc.items()[1].items()[0].items()[2]; },
       R"([3,"deep text, also longer than sixteen"])"},
  };
  for (const auto& c : cases) {
    auto doc = read(kDocument);
    ks::Value taken = c.take(*doc);
    doc.reset();
    auto again = read(R"(["another document, read into the freed document's storage", [0,0,0,0,0,0,0,0]])");
    EXPECT_EQ(compact(taken), c.expected) << c.how;
    EXPECT_EQ(compact(*again), R"(["another document, read into the freed document's storage",[0,0,0,0,0,0,0,0]])")
        << c.how;
  }
}

TEST(DocumentArena, ChangesToADocumentLandInItsOwnStorage) {
  auto doc = read(kDocument);
  ks::Value& first = doc->items()[0];
  first.insert("added", ks::Value::text("a new text, longer than sixteen bytes"));
  doc->items()[1].items()[0].push(ks::Value::uint(7));
  doc->push(ks::Value::array({ks::Value::null()}));
  ks::Value copy = *doc;
  doc.reset();
  const std::string text = compact(copy);
  EXPECT_NE(text.find(R"("added":"a new text, longer than sixteen bytes")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"([[1,2,[3,"deep text, also longer than sixteen"],7],{}])"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(R"(,[null]])")) << text;
  EXPECT_EQ(copy.items()[0].find("name")->as_text(), "a text longer than sixteen bytes");
}

TEST(DocumentArena, DocumentsCompareByContentWhereverTheirValuesLive) {
  auto doc = read(kDocument);
  ks::Value own = *doc;  // storage of its own
  EXPECT_EQ(own, *doc);
  EXPECT_EQ(*read(kDocument), *doc);
  own.items()[2] = ks::Value::text("changed");
  EXPECT_NE(own, *doc);
  EXPECT_EQ(doc->size(), 3u);
  EXPECT_EQ(doc->items()[0].member_count(), 7u);
}

TEST(DocumentArena, AFailedReadLeavesNothingBehind) {
  // The error names the place; the values read so far are freed with their storage.
  auto failed = ks::read_json(R"([{"a":"a text longer than sixteen bytes","b":[1,2,3]},[4,5,)");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "EOF while parsing a value at line 1 column 59");
  // MessagePack, by where the input ends or goes wrong below the root.
  const std::pair<const char*, const char*> msgpack[] = {
      {"92 81 a161 b4 3031323334353637383930313233343536373839 93 01 02",
       "IO error while reading marker: failed to fill whole buffer"},
      {"92 a161 c7 20 05 30313233343536373839", "IO error while reading data: unexpected end of file"},
      {"92 90 cb 3ff0", "IO error while reading data: failed to fill whole buffer"},
      {"93 d9", "IO error while reading data: failed to fill whole buffer"},
      {"92 91 c1", "wrong msgpack marker Reserved"},
      // A count far past the input: the elements there are read, then the input ends.
      {"dd ffffffff 91 a161", "IO error while reading marker: failed to fill whole buffer"},
      {"de ffff 01 dd ffffffff 02 c1", "wrong msgpack marker Reserved"},
  };
  for (const auto& [input, expected] : msgpack) {
    auto v = ks::read_msgpack(serial_test::unhex(input));
    EXPECT_EQ(v ? "ok" : v.error().text(), expected) << input;
  }
}

TEST(DocumentArena, AMessagePackDocumentIsReadIntoAFewBlocks) {
  // Thousands of containers and long texts; the second document has more elements
  // at its root than one block takes.
  for (const int rows : {500, 40'000}) {
    const ks::Value written = records(rows);
    const std::string bytes = *ks::write_msgpack(written);
    const kvq::test::AllocationCounter allocations;
    auto doc = std::make_unique<ks::Value>(*ks::read_msgpack(bytes));
    // A block of the arena holds over a hundred records: the count is the
    // blocks', not one per container or long text.
    EXPECT_LT(allocations.count(), static_cast<std::size_t>(16 + rows / 50)) << rows;
    ASSERT_EQ(*doc, written) << rows;
    // What is taken out owns its storage once the document is freed.
    const ks::Value record = std::as_const(*doc).items()[7];
    const ks::Value ext = *std::as_const(*doc).items()[9].find("ext");
    doc.reset();
    auto again = std::make_unique<ks::Value>(*ks::read_msgpack(*ks::write_msgpack(records(20))));
    EXPECT_EQ(record, written.items()[7]) << rows;
    EXPECT_EQ(ext.ext_type(), 7) << rows;
    EXPECT_EQ(ext.as_text(), "extension data of record 9") << rows;
    EXPECT_EQ(*again, records(20)) << rows;
  }
}
