/*
 * Checks the payload that carries a request as a name and a map of arguments. It is read from JSON
 * and MessagePack in map and array form, and written with sorted arguments, so equal payloads give
 * equal text. Through the payload pointer it travels under its type tag. It can also keep one
 * checked form, which its copies share. The last tests cover the helpers that add to a read error
 * the place or the value it concerns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/document_forms.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/payload_context.hpp"

namespace kvq::sim {
namespace {

namespace ks = kvq::serial;

// For literals that must read; unlike parse, it does not report the error text.
GenericPayload read_payload(std::string_view json) { return ks::from_json<GenericPayload>(json).value(); }

ks::Value parse(std::string_view json) {
  auto v = ks::read_json(json);
  // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. The test
  // is marked as failed and goes on with a default value.
  if (!v) ADD_FAILURE() << json << ": " << v.error().text();
  return v ? std::move(*v) : ks::Value();
}

TEST(GenericPayload, ReadsBothShapesAndWritesNameFirstWithSortedArgs) {
  // Upper case sorts before lower case, so B precedes a, and a precedes amount. Maps nested in the
  // arguments are sorted too: x before y.
  const std::string sorted = R"({"name":"mint","args":{"B":[2,{"x":0,"y":1}],"a":null,"amount":"10"}})";
  const char* inputs[] = {
      R"({"args":{"amount":"10","a":null,"B":[2,{"y":1,"x":0}]},"name":"mint"})",
      R"({"name":"mint","args":{"a":null,"B":[2,{"y":1,"x":0}],"amount":"10"},"note":[1,2]})",
      R"(["mint",{"amount":"10","B":[2,{"x":0,"y":1}],"a":null}])",
      // The last of two equal argument keys wins.
      R"({"name":"mint","args":{"amount":"1","a":null,"B":[2,{"x":0,"y":1}],"amount":"10"}})",
  };
  // The inputs differ in field order, argument order, an unknown note field, array form and a
  // repeated argument, yet all must write the same text.
  for (const char* json : inputs) {
    auto p = ks::from_json<GenericPayload>(json);
    ASSERT_TRUE(p) << json << ": " << p.error().text();
    EXPECT_EQ(test::write_json(*p), sorted) << json;
  }
  const GenericPayload p = read_payload(sorted);
  // Just the outer record turns into an array; the arguments remain a map.
  EXPECT_EQ(test::write_json(p, ks::RecordForm::FieldArray),
            R"(["mint",{"B":[2,{"x":0,"y":1}],"a":null,"amount":"10"}])");
  // The reader is not told which form was written; it recognizes both.
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto back = ks::from_msgpack<GenericPayload>(ks::to_msgpack(p, form).value());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(test::write_json(*back), sorted);
  }
}

TEST(GenericPayload, RefusesFaultyDocuments) {
  struct Case {
    const char* json;
    const char* error;
  };
  // A repeated field is refused, whereas a repeated argument key is accepted with the last value.
  // The name must not start with a digit, and the arguments must be a map even when empty, so null
  // does not stand for no arguments.
  const Case cases[] = {
      {R"({"name":"mint"})", "missing field `args`"},
      {R"({"args":{}})", "missing field `name`"},
      {R"({"name":"a","args":{},"name":"b"})", "duplicate field `name`"},
      {R"(["mint"])", "invalid length 1, expected struct GenericPayload with 2 elements"},
      {R"([])", "invalid length 0, expected struct GenericPayload with 2 elements"},
      {R"(["mint",{},1])", "trailing characters"},
      {R"({"name":"1mint","args":{}})", "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {R"({"name":"mint","args":[1]})", "invalid type: sequence, expected a map"},
      {R"({"name":"mint","args":null})", "invalid type: null, expected a map"},
      {R"({"name":"mint","args":"x"})", "invalid type: string \"x\", expected a map"},
      {R"({"name":"mint","args":2.5})", "invalid type: floating point `2.5`, expected a map"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::json_error<GenericPayload>(c.json), c.error) << c.json;

  // MessagePack maps may have keys of any type; arguments need text keys.
  const std::string int_key("\x92\xa4mint\x81\x01\x02", 9);
  // The document is in array form, the name mint followed by a map whose one key is the integer 1,
  // a key that JSON could not express.
  auto r = ks::from_msgpack<GenericPayload>(int_key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid type: integer `1`, expected a string");
}

TEST(GenericPayload, TravelsAsATaggedPayload) {
  const TxRequestPayloadPtr boxed =
      std::make_unique<GenericPayload>(read_payload(R"({"name":"swap","args":{"b":1,"a":2}})"));
  const std::string json = ks::to_json(boxed).value();
  // The tag is the single key of an outer map and the payload is its value.
  EXPECT_EQ(json, R"({"GenericPayload":{"name":"swap","args":{"a":2,"b":1}}})");
  auto back = ks::from_json<TxRequestPayloadPtr>(json);
  ASSERT_TRUE(back) << back.error().text();
  // The static type is just the payload pointer, so the cast shows that the tag brought back the
  // concrete type.
  ASSERT_NE((*back)->as<GenericPayload>(), nullptr);
  EXPECT_EQ(ks::to_json(*back).value(), json);
  EXPECT_EQ((*back)->type_tag(), "GenericPayload");

  const TxRequestPayloadPtr copy = boxed->clone();
  // A clone is a separate object with the same content.
  EXPECT_NE(copy.get(), boxed.get());
  EXPECT_EQ(ks::to_json(copy).value(), json);
}

// What a reader made of a payload, as a protocol keeps it.
struct ReadForm final : CheckedPayload {
  explicit ReadForm(int v) : value(v) {}
  int value;
};

// Copies made before or after share the form the first reader kept; a later reader's
// form is dropped, so a form handed out earlier stays the one read, and it outlives the
// payload it was kept on while a copy lives.
TEST(GenericPayload, CopiesShareTheFirstFormKept) {
  auto original = std::make_unique<GenericPayload>(read_payload(R"({"name":"swap","args":{}})"));
  // Cloned before any form is kept, so the sharing has to be set up with the payload or its clone
  // and not when the first form arrives.
  const TxRequestPayloadPtr earlier = original->clone();
  // A reference into the object that earlier owns, so it stays valid after original is reset.
  const auto& copy = *earlier->as<GenericPayload>();
  EXPECT_EQ(copy.checked_form(), nullptr);
  // Returns the form that is now kept, which need not be the one handed in: the call with value 2
  // below gets back the form with value 1.
  const CheckedPayload* first = original->keep_checked_form(std::make_unique<const ReadForm>(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(copy.checked_form(), first);
  EXPECT_EQ(copy.keep_checked_form(std::make_unique<const ReadForm>(2)), first);
  EXPECT_EQ(original->checked_form(), first);
  // From here the copy alone keeps the form alive, and the raw pointer first is valid for as long
  // as it does.
  original.reset();
  EXPECT_EQ(copy.checked_form(), first);
  EXPECT_EQ(first->as<ReadForm>()->value, 1);
  // A payload made anew from the same name and arguments has none.
  EXPECT_EQ(read_payload(R"({"name":"swap","args":{}})").checked_form(), nullptr);
}

TEST(GenericPayload, JsonValueAndDebugText) {
  const GenericPayload p = read_payload(R"({"args":{"zeta":true,"alpha":[1.5]},"name":"burn"})");
  const auto value = p.json_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(ks::write_json(*value).value(), R"({"name":"burn","args":{"alpha":[1.5],"zeta":true}})");
  // The arguments print as compact JSON inside the otherwise struct-like debug text.
  EXPECT_EQ(p.debug_text(), R"(GenericPayload { name: Identifier("burn"), args: {"alpha":[1.5],"zeta":true} })");
  // The JSON value reads back as the same payload.
  EXPECT_EQ(test::write_json(ks::from_value<GenericPayload>(*value).value()), test::write_json(p));
}

TEST(PayloadContext, AgentPayloadsReadAsGenericPayloadsOrSayWhy) {
  auto ok = read_agent_payload(parse(R"({"name":"swap","args":{}})"), "agents[0].actions[0]");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name().as_str(), "swap");

  // Each names the field below the action's place and what it expected there.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"name":"swap"})",
       "agents[0].actions[0].args: expected the action's arguments, a map: Generic request payload could not be "
       "parsed: missing field `args`"},
      {R"({"args":{}})",
       "agents[0].actions[0].name: expected the action's name, a text: Generic request payload could not be parsed: "
       "missing field `name`"},
      {R"({"name":5,"args":{}})",
       "agents[0].actions[0].name: expected the action's name, a text: Generic request payload could not be parsed: "
       "invalid type: integer `5`, expected a string"},
      {R"({"name":"swap","args":[1]})",
       "agents[0].actions[0].args: expected the action's arguments, a map: Generic request payload could not be "
       "parsed: invalid type: sequence, expected a map"},
      {R"("swap")",
       "agents[0].actions[0]: expected an action, a map of its name and args: Generic request payload could not be "
       "parsed: invalid type: string \"swap\", expected struct GenericPayload"},
  };
  // A fault in a field extends the place with .name or .args, while a payload that is no map at
  // all is reported at the action itself.
  for (const auto& [payload, text] : refused) {
    auto bad = read_agent_payload(parse(payload), "agents[0].actions[0]");
    ASSERT_FALSE(bad) << payload;
    // The alternate text joins the whole chain with colons, from the place and the expectation
    // down to the reader's own error.
    EXPECT_EQ(bad.error().alternate(), text) << payload;
  }
}

TEST(PayloadContext, ProtocolReadErrorsNameTheValue) {
  const ks::Value value = parse(R"({"name":"swap","args":{"b":[1],"a":"x"}})");
  // A successful read passes through, and the value is not mentioned.
  auto ok = with_payload_context(value, ks::from_value<GenericPayload>(value));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name().as_str(), "swap");

  // A map cannot be read as a list of integers, which makes this read fail.
  auto failed = with_payload_context(value, ks::from_value<std::vector<int>>(value));
  ASSERT_FALSE(failed);
  // The value as it was handed over, in compact JSON.
  EXPECT_EQ(failed.error().to_string(), R"(value: {"name":"swap","args":{"b":[1],"a":"x"}})");
  // to_string gives the outer message alone; alternate adds the cause behind it. In both, b stays
  // before a as in the input, since the value is not written as a sorted payload.
  EXPECT_EQ(failed.error().alternate(),
            R"(value: {"name":"swap","args":{"b":[1],"a":"x"}}: invalid type: map, expected a sequence)");
}

}  // namespace
}  // namespace kvq::sim
