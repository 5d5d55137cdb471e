/*
 * Checks how a TxRequest is read, written, copied, printed and downcast. Most tests build a JSON
 * text with request_with, read it into a request and compare what is written back, because the
 * written form is one fixed spelling for all accepted inputs. Refusals are checked by their exact
 * messages, and MessagePack is covered separately where it differs from JSON, in the sender's
 * bytes and in non-finite orders. The last two tests use OwnPayload, built directly in code, to
 * show that payloads are cloned on copy and recovered by their concrete type.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/document_forms.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/tx_request.hpp"
#include "kvq/sim/tx_request_codec.hpp"

namespace kvq::sim {
namespace {

namespace ks = kvq::serial;

// The 20 bytes are all different, so a swapped, dropped or shifted byte shows up in the written
// text.
constexpr std::string_view kSender = "0x00112233445566778899aabbccddeeff0a0b0c0d";
// The arguments are deliberately out of order: written back, `Zero` comes before `amount`, since
// an upper-case `Z` (0x5a) sorts below a lower-case `a` (0x61).
constexpr std::string_view kPayload = R"({"GenericPayload":{"name":"swap","args":{"amount":1,"Zero":false}}})";

// The sample request with some of its fields replaced (raw JSON values); a field
// replaced by an empty text is left out, and fields named nowhere else are added last.
std::string request_with(std::initializer_list<std::pair<std::string_view, std::string_view>> changes) {
  // This order is also the order of the text, and the positional form relies on the same one:
  // protocol, source, sender, order, payload.
  std::vector<std::pair<std::string, std::string>> fields = {{"protocol", R"("pool_1")"},
                                                             {"source", R"("alice")"},
                                                             {"sender", fmt::format(R"("{}")", kSender)},
                                                             {"order", "1.5"},
                                                             {"payload", std::string(kPayload)}};
  for (const auto& [name, value] : changes) {
    // A name given twice in the changes finds the entry set by the first, so the later value wins.
    // A repeated key therefore cannot be produced here, and the duplicate-field cases write their
    // JSON by hand.
    auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
    if (it == fields.end())
      fields.emplace_back(name, value);
    else
      it->second = value;
  }
  std::string out = "{";
  for (const auto& [name, value] : fields) {
    // Only a text of no characters drops the field. An empty JSON string is the two characters
    // `""` and is kept, which is how the empty source is tested.
    if (value.empty()) continue;
    // The text starts as a lone brace, so a size above 1 means a member has already been written
    // and a comma is due. Testing the loop position instead would leave a stray comma when the
    // first field is dropped.
    if (out.size() > 1) out += ',';
    out += fmt::format(R"("{}":{})", name, value);
  }
  return out + "}";
}
// The order is raw JSON text, not a number, so callers can tell `3` from `3.0` and pass `-0` or
// `1e300` exactly as spelled.
std::string request_json(std::string_view order) { return request_with({{"order", order}}); }

// Takes the value out without a check, so it is meant for documents that must read; tests of
// refusals call from_json themselves and look at the error.
TxRequest read_request(std::string_view json) { return ks::from_json<TxRequest>(json).value(); }

// A payload type of a protocol, not registered for reading.
struct OwnPayload final : TxRequestPayload {
  explicit OwnPayload(int v) : value(v) {}
  std::string debug_text() const override { return fmt::format("OwnPayload({})", value); }
  // Copies through the concrete type, so the clone keeps its own value and changing one leaves the
  // other as it was.
  std::unique_ptr<TxRequestPayload> clone() const override { return std::make_unique<OwnPayload>(*this); }
  std::string_view type_tag() const override { return "OwnPayload"; }
  // The body is a bare integer in either record form, so the context is not consulted.
  ks::Value write_body(const ks::WriteContext&) const override { return ks::Value::integer(value); }
  std::optional<ks::Value> json_value() const override { return std::nullopt; }
  int value;
};

TEST(TxRequest, RoundTripsJsonInBothShapesAndMessagePack) {
  const TxRequest request = read_request(request_json("1.5"));
  const std::string json = test::write_json(request);
  // Written keys in field order; the payload's arguments sorted by key.
  EXPECT_EQ(json, R"({"protocol":"pool_1","source":"alice","sender":"0x00112233445566778899aabbccddeeff0a0b0c0d",)"
                  R"("order":1.5,"payload":{"GenericPayload":{"name":"swap","args":{"Zero":false,"amount":1}}}})");
  // Reading the written text and writing it again must change nothing, which shows that the sorted
  // form is stable.
  EXPECT_EQ(test::write_json(read_request(json)), json);

  // The record form reaches into the payload too: its name and arguments become a two-element
  // array. The tag stays a map key and the arguments stay a map, since neither is a record with
  // fixed fields.
  const std::string positional = test::write_json(request, ks::RecordForm::FieldArray);
  EXPECT_EQ(positional, R"(["pool_1","alice","0x00112233445566778899aabbccddeeff0a0b0c0d",1.5,)"
                        R"({"GenericPayload":["swap",{"Zero":false,"amount":1}]}])");
  EXPECT_EQ(test::write_json(read_request(positional)), json);

  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    // Both forms must carry the sender as bytes. The expected prefix is the bin 8 marker c4, the
    // length 0x14 = 20 and the first four sender bytes; its explicit size of 6 is needed because
    // the third byte is zero and would otherwise end the string.
    const std::string packed = ks::to_msgpack(request, form).value();
    // The sender travels as its 20 raw bytes (bin 8 of length 20), not as text.
    EXPECT_NE(packed.find(std::string("\xc4\x14\x00\x11\x22\x33", 6)), std::string::npos);
    EXPECT_EQ(packed.find("0x0011"), std::string::npos);
    auto back = ks::from_msgpack<TxRequest>(packed);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(test::write_json(*back), json);
  }
}

TEST(TxRequest, ReadsTheAcceptedInputFormsIntoOneValue) {
  struct Case {
    std::string json;
    std::string written;  // found in the JSON written back
  };
  const std::string lower = R"("sender":"0x00112233445566778899aabbccddeeff0a0b0c0d")";
  // Each expected piece is only a part of the output, but its punctuation makes it exact: the
  // comma after `3.0` rules out further digits, and the opening brace in the last case proves that
  // protocol is written first although it was read last.
  const Case cases[] = {
      // An integral order is the same float, written as a float.
      {request_json("3"), R"("order":3.0,)"},
      {request_json("-0"), R"("order":-0.0,)"},
      {request_json("1e300"), R"("order":1e300,)"},
      // Upper-case digits, with or without "0x", and the array of 20 integers.
      {request_with({{"sender", R"("0x00112233445566778899AABBCCDDEEFF0A0B0C0D")"}}), lower},
      {request_with({{"sender", R"("00112233445566778899AaBbCcDdEeFf0A0b0C0d")"}}), lower},
      {request_with({{"sender", "[0,17,34,51,68,85,102,119,136,153,170,187,204,221,238,255,10,11,12,13]"}}), lower},
      // An address protocol keeps its letter case; the empty source is allowed.
      {request_with({{"protocol", R"("0x5777d92f208679DB4b9778590Fa3CAB3aC9e2168")"}}),
       R"({"protocol":"0x5777d92f208679DB4b9778590Fa3CAB3aC9e2168",)"},
      {request_with({{"source", R"("")"}}), R"("source":"",)"},
      // Unknown keys are skipped whatever their value; keys come in any order.
      {request_with({{"extra", R"({"deep":[1,{"x":null}]})"}}), lower},
      {R"({"payload":)" + std::string(kPayload) + R"(,"order":2,"sender":")" + std::string(kSender) +
           R"(","source":"s","protocol":"p"})",
       R"({"protocol":"p","source":"s",)"},
  };
  for (const auto& c : cases) {
    auto r = ks::from_json<TxRequest>(c.json);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(r) << c.json << ": " << r.error().text();
    const std::string written = test::write_json(*r);
    EXPECT_NE(written.find(c.written), std::string::npos) << written;
    EXPECT_EQ(test::write_json(read_request(written)), written);
  }
  // The kind of protocol id is decided from the text alone: 0x with 40 hexadecimal digits is an
  // address, `pool_1` is an identifier.
  EXPECT_TRUE(read_request(request_with({{"protocol", R"("0x5777d92f208679DB4b9778590Fa3CAB3aC9e2168")"}}))
                  .protocol.is_address());
  EXPECT_FALSE(read_request(request_json("1")).protocol.is_address());
}

TEST(TxRequest, NonFiniteOrdersAreWrittenAsNullAndReadBackAsNaN) {
  TxRequest request = read_request(request_json("0"));
  for (double order : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    request.order = order;
    const std::string json = test::write_json(request);
    EXPECT_NE(json.find(R"("order":null)"), std::string::npos) << json;
    // JSON has no spelling for these values, so the trip loses information: an infinity, too,
    // comes back as NaN.
    EXPECT_TRUE(std::isnan(read_request(json).order));
    // MessagePack keeps the float's bits.
    auto back = ks::from_msgpack<TxRequest>(ks::to_msgpack(request).value()).value();
    // Bits are compared because NaN is unequal to itself, and because this also checks the sign of
    // the negative NaN.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.order), std::bit_cast<std::uint64_t>(order));
  }
}

TEST(TxRequest, RefusesFaultyDocumentsWithTheReadersTexts) {
  struct Case {
    std::string json;
    std::string error;  // the message, without the position
  };
  const std::string sender = fmt::format(R"("{}")", kSender);
  // Where a document has several faults, the expected text shows which is met first. A repeated
  // key is reported as soon as it is seen, although other fields are also missing. `0x12` is
  // judged as an address but `1pool` as an identifier. Positions in a sender are counted from 0
  // after any 0x, so the last of 40 digits is position 39. A sixth positional value or a second
  // payload tag is reported as trailing characters, not as a wrong length.
  const Case cases[] = {
      // Missing fields are named in field order, after the whole object.
      {request_with({{"protocol", ""}}), "missing field `protocol`"},
      {request_with({{"protocol", ""}, {"source", ""}}), "missing field `protocol`"},
      {request_with({{"payload", ""}}), "missing field `payload`"},
      {request_with({{"sender", ""}, {"payload", ""}}), "missing field `sender`"},
      {R"({"protocol":"pool","protocol":"pool"})", "duplicate field `protocol`"},
      {R"({"source":"a","order":1,"source":"b"})", "duplicate field `source`"},
      // The positional form holds exactly five values.
      {R"(["pool","a",)" + sender + ",1]", "invalid length 4, expected struct TxRequest with 5 elements"},
      {"[]", "invalid length 0, expected struct TxRequest with 5 elements"},
      {R"(["pool","a",)" + sender + ",1," + std::string(kPayload) + ",0]", "trailing characters"},
      {"1", "invalid type: integer `1`, expected struct TxRequest"},
      // Protocol ids: an address or an identifier.
      {request_with({{"protocol", R"("1pool")"}}), "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {request_with({{"protocol", R"("0x12")"}}),
       "The address 0x12 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
      {request_with({{"protocol", "7"}}), "invalid type: integer `7`, expected a string"},
      {request_with({{"source", "null"}}), "invalid type: null, expected tuple struct ArcStr"},
      // Senders: the hexadecimal reader's texts and the byte array's length.
      {request_with({{"sender", R"("0x0011223")"}}), "odd number of digits"},
      {request_with({{"sender", R"("0x0011")"}}), "invalid string length"},
      {request_with({{"sender", R"("0x00112233445566778899aabbccddeeff0a0b0c0g")"}}),
       "invalid character g at position 39"},
      {request_with({{"sender", R"("zz112233445566778899aabbccddeeff0a0b0c0d")"}}),
       "invalid character z at position 0"},
      {request_with({{"sender", "[1,2,3]"}}), "invalid length 3, expected exactly 20 bytes"},
      {request_with({{"sender", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"}}),
       "invalid length 21, expected exactly 20 bytes"},
      {request_with({{"sender", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,256]"}}),
       "invalid value: integer `256`, expected u8"},
      {request_with({{"sender", "12"}}), "invalid type: integer `12`, expected tuple struct EthAddr"},
      // Orders: any number (null is NaN), nothing else.
      {request_with({{"order", R"("1")"}}), "invalid type: string \"1\", expected f64"},
      {request_with({{"order", "[1]"}}), "invalid type: sequence, expected f64"},
      // Payloads: a one-member map from a registered tag.
      {request_with({{"payload", R"({"Nope":{}})"}}), "unknown variant `Nope`, expected `GenericPayload`"},
      {request_with({{"payload", "{}"}}), "expected externally tagged dyn TxRequestPayload"},
      {request_with({{"payload", "[]"}}), "invalid type: sequence, expected dyn TxRequestPayload"},
      {request_with({{"payload", R"({"GenericPayload":["a",{}],"GenericPayload":["b",{}]})"}}), "trailing characters"},
      {request_with({{"payload", R"({"GenericPayload":["a",[]]})"}}), "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto r = ks::from_json<TxRequest>(c.json);
    // error() may be read only from a failed result, so a document that is wrongly accepted ends
    // the test here and the remaining cases do not run.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.error) << c.json << " -> " << r.error().text();
  }
}

TEST(TxRequest, MessagePackSendersAreTwentyBytes) {
  struct Case {
    ks::Value sender;
    std::string error;  // empty: reads
  };
  // The hexadecimal text is accepted in MessagePack as well, although the writer produces bytes.
  // Lengths are tried on both sides of 20, and at 0.
  const Case cases[] = {
      {ks::Value::bytes(std::string(20, '\x7f')), ""},
      {ks::Value::text(kSender), ""},
      {ks::Value::bytes(std::string(19, '\x01')), "invalid length 19, expected exactly 20 bytes"},
      {ks::Value::bytes(std::string(21, '\x01')), "invalid length 21, expected exactly 20 bytes"},
      {ks::Value::bytes(""), "invalid length 0, expected exactly 20 bytes"},
      {ks::Value::uint(5), "invalid type: integer `5`, expected tuple struct EthAddr"},
  };
  const TxRequest request = read_request(request_json("1"));
  for (const auto& c : cases) {
    // The request is written as an array so that the sender can be replaced by position: protocol
    // is item 0, source 1 and sender 2. Editing the value tree allows senders that a TxRequest
    // could not hold, such as 19 bytes or an integer.
    ks::Value doc = ks::write_value(request, {.form = ks::RecordForm::FieldArray, .human_readable = false});
    doc.items()[2] = c.sender;
    auto r = ks::from_msgpack<TxRequest>(ks::write_msgpack(doc).value());
    if (c.error.empty())
      EXPECT_TRUE(r) << r.error().text();
    else
      EXPECT_EQ(r ? std::string("read") : r.error().text(), c.error);
  }
}

TEST(TxRequest, JsonErrorsArePlacedWhereTheReaderStood) {
  // Missing fields are found after the closing brace; a bad sender at its text.
  EXPECT_EQ(ks::from_json<TxRequest>("{\n  \"protocol\": \"pool\"\n}").error().text(),
            "missing field `source` at line 3 column 1");
  // Column 47 is the closing quote of the sender's text: 41 characters come before the value, and
  // `"0x12"` takes six more.
  EXPECT_EQ(ks::from_json<TxRequest>(R"({"protocol":"pool","source":"a","sender":"0x12"})").error().text(),
            "invalid string length at line 1 column 47");
}

TEST(TxRequest, DebugTextShowsEveryFieldInOrder) {
  TxRequest request = read_request(request_json("1"));
  // The payload prints its arguments as compact JSON inside the debug text, sorted as in the
  // written form.
  EXPECT_EQ(debug_string(request),
            R"(TxRequest { protocol: Identifier("pool_1"), source: ArcStr("alice"), )"
            R"(sender: EthAddr(0x00112233445566778899aabbccddeeff0a0b0c0d), order: 1.0, )"
            R"(payload: GenericPayload { name: Identifier("swap"), args: {"Zero":false,"amount":1} } })");
  struct Case {
    double order;
    const char* text;
  };
  // The cases sit on either side of the change of notation: 0.0001 is still written out while 1e-5
  // uses an exponent, and so does 1e16. Whole numbers keep `.0`, so they still read as floats. NaN
  // and the infinities have names here, where JSON writes null.
  const Case orders[] = {{1e16, "1e16"},
                         {123456.5, "123456.5"},
                         {0.0001, "0.0001"},
                         {1e-5, "1e-5"},
                         {-0.0, "-0.0"},
                         {-2.0, "-2.0"},
                         {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                         {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : orders) {
    request.order = c.order;
    // The comma and space after the number belong to the search text, so a longer number with the
    // same beginning does not match.
    EXPECT_NE(debug_string(request).find(fmt::format("order: {}, ", c.text)), std::string::npos) << c.text;
  }
  request.protocol = core::IdentifierOrAddr::from_str("0x5777d92f208679DB4b9778590Fa3CAB3aC9e2168").value();
  request.source = core::ArcStr("say \"hi\"");
  const std::string text = debug_string(request);
  EXPECT_NE(text.find(R"(protocol: Address("0x5777d92f208679DB4b9778590Fa3CAB3aC9e2168"))"), std::string::npos);
  EXPECT_NE(text.find(R"(source: ArcStr("say \"hi\""))"), std::string::npos);
}

TEST(TxRequest, CopiesOwnAClonedPayload) {
  const TxRequest original(core::Identifier::create("pool").value(), core::ArcStr("bob"), core::EthAddr{}, 2.0,
                           std::make_unique<OwnPayload>(7));
  TxRequest copy = original;
  // Equal pointers would mean a shared payload, and the change made through the copy below would
  // then show in the original.
  ASSERT_NE(copy.payload.get(), original.payload.get());
  copy.payload->as<OwnPayload>()->value = 8;
  EXPECT_EQ(original.payload->as<OwnPayload>()->value, 7);
  // Assignment must clone as well: the copy's 8 is replaced by the original's 7.
  copy = original;
  EXPECT_EQ(copy.payload->as<OwnPayload>()->value, 7);
  // OwnPayload can be written even though it is not registered, since registration matters for
  // reading only.
  EXPECT_EQ(test::write_json(copy), test::write_json(original));
}

TEST(TxRequest, DowncastTakesOutOnlyTheProtocolsOwnPayloadType) {
  auto own = downcast_payload<OwnPayload>(TxRequest(core::Identifier::create("pool").value(), core::ArcStr("bob"),
                                                    core::EthAddr{}, 2.5, std::make_unique<OwnPayload>(7)));
  // get_if gives null when the variant holds the other alternative, so the pointer is checked
  // before use. It points into `own`, which has to outlive it.
  auto* typed = std::get_if<TypedTxRequest<OwnPayload>>(&own);
  ASSERT_NE(typed, nullptr);
  // The typed request holds the payload by value rather than through a pointer, and the other
  // fields are carried over with it.
  EXPECT_EQ(typed->payload.value, 7);
  EXPECT_EQ(typed->protocol.as_str(), "pool");
  EXPECT_EQ(typed->source.as_str(), "bob");
  EXPECT_EQ(typed->order, 2.5);

  // A payload of another type is not an error: the request comes back as the second alternative
  // with its GenericPayload still in place, so the caller can go on using it.
  auto other = downcast_payload<OwnPayload>(read_request(request_json("1")));
  auto* unchanged = std::get_if<TxRequest>(&other);
  ASSERT_NE(unchanged, nullptr);
  ASSERT_NE(unchanged->payload->as<GenericPayload>(), nullptr);
  EXPECT_EQ(test::write_json(*unchanged), test::write_json(read_request(request_json("1"))));
}

}  // namespace
}  // namespace kvq::sim
