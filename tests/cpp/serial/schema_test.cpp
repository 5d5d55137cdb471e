/*
 * Checks the JSON schemas generated from record descriptions. Each sample type lists its fields in
 * serial(), and root_schema turns that list into a draft-07 document in which nested records
 * become shared definitions. Root gathers the awkward cases: a recursive type, two types with one
 * schema name, and one type used in several places. The expected texts are compared whole, so key
 * order and number format count too.
 */
#include <gtest/gtest.h>

#include "kvq/serial/json.hpp"
#include "kvq/serial/record.hpp"

namespace ks = kvq::serial;
using ks::Presence;

namespace {

// A type that contains itself.
struct Node {
  std::string name;
  // The recursion ends in a reference: the items of children point to the definition of Node
  // instead of repeating it.
  std::vector<Node> children;
  static constexpr auto serial() {
    return ks::record<Node>("Node", ks::field("name", &Node::name), ks::field("children", &Node::children));
  }
};

// Two distinct types that share a schema name.
struct LeftX {
  bool on = false;
  static constexpr auto serial() {
    // The first name is the one shown in the document, and the second tells apart types that share
    // it. In Root's schema LeftX keeps X and RightX becomes X2.
    return ks::record<LeftX>("X", ks::field("on", &LeftX::on)).schema_names("X", "left::X");
  }
};
struct RightX {
  double w = 0;
  static constexpr auto serial() {
    return ks::record<RightX>("X", ks::field("w", &RightX::w)).schema_names("X", "right::X");
  }
};

struct Inner {
  std::uint32_t n = 0;
  static constexpr auto serial() {
    // A defaulted field may be absent, so n is not listed as required, and the definition of Inner
    // has no required list at all.
    return ks::record<Inner>("Inner", ks::field("n", &Inner::n, Presence::Default))
        .schema_names("Pool_for_Inner", "config::Pool_for_config::Inner");
  }
};

struct Root {
  // A reference cannot take a second type, so an optional record becomes a choice between the
  // reference and null. The optional boolean below simply adds null to its type list.
  std::optional<Inner> maybe;
  Inner described;
  std::vector<Inner> list;
  std::map<std::string, std::uint64_t> amounts;
  std::optional<bool> flag;
  LeftX left;
  RightX right;
  Node tree;
  // Another use of Inner adds only a reference; the definition still appears once.
  Inner again;
  static constexpr auto serial() {
    using namespace ks;
    // The description on described forces its reference into an allOf, because draft-07 ignores
    // keywords placed beside a $ref.
    return record<Root>("Root", field("maybe", &Root::maybe, Presence::Optional),
                        field("described", &Root::described, Presence::Required, "An inner value."),
                        field("list", &Root::list), field("amounts", &Root::amounts),
                        field("flag", &Root::flag, Presence::Optional), field("left", &Root::left),
                        field("right", &Root::right), field("tree", &Root::tree), field("again", &Root::again))
        .describe("The root.");
  }
};

// Members flattened into the owner.
struct Flat {
  std::string id;
  Inner data;
  static constexpr auto serial() {
    return ks::record<Flat>("Flat", ks::field("id", &Flat::id), ks::flatten(&Flat::data));
  }
};

TEST(Schema, RootDocument) {
  // Properties and required names come out sorted, not in declaration order, so moving a field in
  // Root leaves those lists unchanged.
  std::string doc = *ks::write_json(ks::root_schema<Root>());
  EXPECT_EQ(
      doc,
      R"({"$schema":"http://json-schema.org/draft-07/schema#",)"
      R"("definitions":{)"
      R"("Node":{"properties":{"children":{"items":{"$ref":"#/definitions/Node"},"type":"array"},)"
      R"("name":{"type":"string"}},"required":["children","name"],"type":"object"},)"
      R"("Pool_for_Inner":{"properties":{"n":{"format":"uint32","minimum":0.0,"type":"integer"}},"type":"object"},)"
      R"("X":{"properties":{"on":{"type":"boolean"}},"required":["on"],"type":"object"},)"
      R"("X2":{"properties":{"w":{"format":"double","type":"number"}},"required":["w"],"type":"object"}},)"
      R"("description":"The root.",)"
      R"("properties":{)"
      R"("again":{"$ref":"#/definitions/Pool_for_Inner"},)"
      R"("amounts":{"additionalProperties":{"format":"uint64","minimum":0.0,"type":"integer"},"type":"object"},)"
      R"("described":{"allOf":[{"$ref":"#/definitions/Pool_for_Inner"}],"description":"An inner value."},)"
      R"("flag":{"type":["boolean","null"]},)"
      R"("left":{"$ref":"#/definitions/X"},)"
      R"("list":{"items":{"$ref":"#/definitions/Pool_for_Inner"},"type":"array"},)"
      R"("maybe":{"anyOf":[{"$ref":"#/definitions/Pool_for_Inner"},{"type":"null"}]},)"
      R"("right":{"$ref":"#/definitions/X2"},)"
      R"("tree":{"$ref":"#/definitions/Node"}},)"
      R"("required":["again","amounts","described","left","list","right","tree"],)"
      R"("title":"Root","type":"object"})");
}

TEST(Schema, FlattenedMembersMergeIntoTheOwner) {
  // The field n appears directly among Flat's own properties. No definition of Inner is written,
  // and n stays out of the required list, as in Inner itself.
  EXPECT_EQ(*ks::write_json(ks::root_schema<Flat>()),
            R"({"$schema":"http://json-schema.org/draft-07/schema#","properties":{)"
            R"("id":{"type":"string"},"n":{"format":"uint32","minimum":0.0,"type":"integer"}},)"
            R"("required":["id"],"title":"Flat","type":"object"})");
}

TEST(Schema, OptionalForms) {
  using G = ks::SchemaGenerator;
  auto text = [](const ks::Value& v) { return *ks::write_json(v); };
  // The schema true already accepts null and stays as it is, while false accepts nothing, so its
  // optional form accepts null alone.
  EXPECT_EQ(text(G::optional(ks::Value::boolean(true))), "true");
  EXPECT_EQ(text(G::optional(ks::Value::boolean(false))), R"({"type":"null"})");
  // Null is already in the type list and must not be added twice.
  auto typed = ks::read_json(R"({"type":["string","null"]})", {.sort_objects = true});
  EXPECT_EQ(text(G::optional(*typed)), R"({"type":["string","null"]})");
  // With no type to extend, the schema is wrapped in a choice with null.
  auto untyped = ks::read_json(R"({"enum":[1]})", {.sort_objects = true});
  EXPECT_EQ(text(G::optional(*untyped)), R"({"anyOf":[{"enum":[1]},{"type":"null"}]})");
}

TEST(Schema, GenericNames) {
  // One parameter follows "_for_", and further ones are joined with "_and_".
  EXPECT_EQ(ks::generic_schema_name("Pools", {"TransactionGeneration"}), "Pools_for_TransactionGeneration");
  EXPECT_EQ(ks::generic_schema_name("UserOrRaw", {"RawUniswapV3Action", "PyUniswapV3Action"}),
            "UserOrRaw_for_RawUniswapV3Action_and_PyUniswapV3Action");
}

}  // namespace
