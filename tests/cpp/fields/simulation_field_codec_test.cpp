// The MessagePack form of simulation fields (pickled metric names): the bytes
// written, every shape the reader takes, and its error texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kvq/fields/global_field.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;

// A text of up to 31 bytes.
std::string str(std::string_view s) { return static_cast<char>(0xa0 + s.size()) + std::string(s); }
// The value must already be MessagePack, as it is appended untouched; only the key is encoded
// here. 0x81 heads a map of one entry.
std::string map1(std::string_view key, std::string_view value) { return "\x81" + str(key) + std::string(value); }
// The count is added into the header byte, which works for up to 15 items: three items give 0x93.
// Items must already be encoded.
std::string array(std::initializer_list<std::string> items) {
  std::string out(1, static_cast<char>(0x90 + items.size()));
  for (const auto& item : items) out += item;
  return out;
}
// Entries are written in the order given and repeated keys are kept, which the duplicate-field and
// any-order cases rely on. Keys are encoded here, values must come encoded, and the header byte
// has room for up to 15 entries.
std::string map(std::initializer_list<std::pair<std::string_view, std::string>> entries) {
  std::string out(1, static_cast<char>(0x80 + entries.size()));
  for (const auto& [key, value] : entries) out += str(key) + value;
  return out;
}

const std::string kCurrentTimeDoc = map1("GlobalField", str("CurrentTime"));
const std::string kLastUpdateDoc = map1("GlobalField", str("LastUpdate"));

// Folds success and failure into one string so that a single table can hold both. The "!" prefix
// keeps them apart, because the JSON of a field starts with a brace.
std::string read(const std::string& bytes) {
  auto field = simulation_field_from_msgpack(bytes);
  return field ? *ks::to_json(*field) : "!" + field.error().text();
}

TEST(SimulationFieldMsgpack, CurrentTimeIsThirtySevenBytes) {
  const unsigned char expected[] = {0x81, 0xa9, 0x42, 0x61, 0x73, 0x65, 0x46, 0x69, 0x65, 0x6c, 0x64, 0x91, 0x81,
                                    0xab, 0x47, 0x6c, 0x6f, 0x62, 0x61, 0x6c, 0x46, 0x69, 0x65, 0x6c, 0x64, 0xab,
                                    0x43, 0x75, 0x72, 0x72, 0x65, 0x6e, 0x74, 0x54, 0x69, 0x6d, 0x65};
  const SimulationField now = BaseField{DynField::make<GlobalField>(GlobalField::Kind::CurrentTime)};
  // The array has no terminating zero, so its size is passed explicitly; sizeof counts exactly the
  // bytes listed.
  EXPECT_EQ(*simulation_field_to_msgpack(now), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  EXPECT_EQ(*ks::to_json(now), R"({"BaseField":{"field":{"GlobalField":"CurrentTime"}}})");
}

TEST(SimulationFieldMsgpack, ReaderTable) {
  const std::string base = R"({"BaseField":{"field":{"GlobalField":"CurrentTime"}}})";
  const std::string pool = R"({"ProtocolField":{"field":{"GlobalField":"LastUpdate"},"protocol":"pool"}})";
  const std::string agent =
      R"({"AgentProtocolField":{"field":{"GlobalField":"CurrentTime"},"protocol":"all","agent":"a"}})";
  const std::string base_array = "struct variant SimulationField::BaseField with 1 element";
  // 0xc4 heads a byte string and the next byte is its length: 0x0d is 13, the size of
  // "ProtocolField". Changing the name means changing that byte too.
  const std::string bin_name = "\xc4\x0d" + std::string("ProtocolField");
  // Left is the input, right the result of read(). Bytes after the first complete value are
  // ignored, as the "trailing" case shows. For the outer map, the length error quotes the count
  // found in the input (0 or 2), whereas for a body with too many elements it quotes the count
  // wanted. Names that follow a hex escape are joined on as separate strings, because in
  // "\x09BaseField" the B and a would be read as further hex digits.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // accepted shapes: arrays, maps in any order with other entries, the variant by index or as bytes
      {map1("BaseField", array({kCurrentTimeDoc})) + "trailing", base},
      {map1("ProtocolField", map({{"protocol", str("pool")}, {"x", str("y")}, {"field", kLastUpdateDoc}})), pool},
      {map1("AgentProtocolField", array({kCurrentTimeDoc, str("all"), str("a")})), agent},
      {"\x81\x01" + array({kLastUpdateDoc, str("pool")}), pool},
      {"\x81" + bin_name + array({kLastUpdateDoc, str("pool")}), pool},
      // the outer map
      {"", "!IO error while reading marker: failed to fill whole buffer"},
      {"\x80", "!array had incorrect length, expected 0"},
      {"\x82" + str("BaseField") + array({kCurrentTimeDoc}) + str("BaseField") + array({kCurrentTimeDoc}),
       "!array had incorrect length, expected 2"},
      // any other outer value is a variant named alone
      {str("BaseField"), "!invalid type: unit variant, expected struct variant"},
      {"\x01", "!invalid type: unit variant, expected struct variant"},
      {"\xc4\x09" + std::string("BaseField"), "!invalid type: unit variant, expected struct variant"},
      {"\x05", "!invalid value: integer `5`, expected variant index 0 <= i < 3"},
      {"\xc0", "!invalid type: unit value, expected variant identifier"},
      {"\xc3", "!invalid type: boolean `true`, expected variant identifier"},
      {"\x91\x01", "!invalid type: sequence, expected variant identifier"},
      {str("Base"), "!unknown variant `Base`, expected one of `BaseField`, `ProtocolField`, `AgentProtocolField`"},
      // the variant key
      {map1("Base", array({kCurrentTimeDoc})),
       "!unknown variant `Base`, expected one of `BaseField`, `ProtocolField`, `AgentProtocolField`"},
      {"\x81\x03" + array({kCurrentTimeDoc}), "!invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"\x81\xc0" + array({kCurrentTimeDoc}), "!invalid type: unit value, expected variant identifier"},
      // the body
      {map1("ProtocolField", array({kLastUpdateDoc})),
       "!invalid length 1, expected struct variant SimulationField::ProtocolField with 2 elements"},
      {map1("ProtocolField", array({kLastUpdateDoc, str("pool"), str("a")})),
       "!array had incorrect length, expected 2"},
      {map1("ProtocolField", map({{"field", kLastUpdateDoc}, {"field", kCurrentTimeDoc}})), "!duplicate field `field`"},
      {map1("AgentProtocolField", map({{"field", kLastUpdateDoc}, {"agent", str("a")}})), "!missing field `protocol`"},
      {map1("BaseField", std::string("\xc4\x00", 2)), "!invalid length 0, expected " + base_array},
      {map1("BaseField", "\x05"), "!invalid type: integer `5`, expected struct variant SimulationField::BaseField"},
      // the members
      {map1("ProtocolField", array({kLastUpdateDoc, str("0xzz")})),
       "!The address 0xzz should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
      {map1("AgentProtocolField", array({kCurrentTimeDoc, str("all"), str("1a")})),
       "![0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {map1("BaseField", array({map1("GlobalField", str("Now"))})),
       "!unknown variant `Now`, expected `CurrentTime` or `LastUpdate`"},
  };
  // On a mismatch the input is shown as JSON, or as nothing when it cannot be written that way.
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(read(bytes), expected) << ks::to_json(bytes).value_or("");
}

TEST(SimulationFieldMsgpack, InputCutShortIsAnIoError) {
  const std::string whole = map1("ProtocolField", array({kLastUpdateDoc, str("pool")}));
  // Tries each proper, non-empty prefix; the empty input has its own row in the table above. Which
  // of the two messages appears depends on whether the cut falls before a value's first byte or
  // inside its contents, so either is accepted.
  for (std::size_t size = 1; size < whole.size(); ++size) {
    const std::string text = read(whole.substr(0, size));
    EXPECT_TRUE(text.starts_with("!IO error while reading marker: ") ||
                text.starts_with("!IO error while reading data: "))
        << size << ": " << text;
  }
  // Five bytes are the map header, the string header and three of the name's 13 letters.
  EXPECT_TRUE(read(whole.substr(0, 5)).starts_with("!IO error while reading data: "));  // inside the variant name
}

// Below the outer map at most 1023 containers nest: here the body map and the
// arrays of an entry it skips.
TEST(SimulationFieldMsgpack, DepthLimit) {
  // The body map counts as one level, so 1022 arrays reach exactly 1023 and pass, while 1023
  // arrays make 1024 and fail. The entry "x" is unknown and its value is thrown away, but its
  // depth still counts.
  auto nested = [&](std::size_t arrays) {
    // Each 0x91 opens an array of one element, and the nil byte 0xc0 closes the chain as the
    // innermost element.
    const std::string skipped = std::string(arrays, '\x91') + '\xc0';
    // The real field comes after the skipped entry, so a successful read also proves that skipping
    // stopped at the right byte.
    return map1("BaseField", "\x82" + str("x") + skipped + str("field") + kCurrentTimeDoc);
  };
  EXPECT_EQ(read(nested(1022)), R"({"BaseField":{"field":{"GlobalField":"CurrentTime"}}})");
  EXPECT_EQ(read(nested(1023)), "!depth limit exceeded");
}

}  // namespace
