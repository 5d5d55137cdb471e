// The pool's metric names and their documents. The first byte chooses the input:
// 'j' a JSON document and 'm' a MessagePack document of a field object, anything
// else a written name pool.<field> or agent.pool.<field> (UTF-8). Never a crash; a field
// that reads writes JSON and MessagePack forms (by name and positional) that read
// back equal; a field that parses, or a read one whose label can be written in a
// name, renders to a text that parses back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/utf8.hpp"
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::fields::DynField;
using kvq::fields::FieldParser;
using namespace kvq::uniswap_v3;

template <class P>
P parser() {
  P p;
  if (!p.whitelist.add_texts(std::vector<std::string_view>{"WETH", "USDC"})) std::abort();
  return p;
}

void check_documents(const DynField& field) {
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto json = ks::to_json(field, ks::JsonStyle::Compact, ks::WriteContext{form});
    if (!json) std::abort();
    auto from_json = ks::from_json<DynField>(*json);
    if (!from_json || !(*from_json == field)) std::abort();
    auto packed = ks::to_msgpack(field, form);
    if (!packed) std::abort();
    auto from_packed = ks::from_msgpack<DynField>(*packed);
    if (!from_packed || !(*from_packed == field)) std::abort();
  }
}

// Whether the label survives being written as a quoted option value.
bool writable(const FieldAgentUniswapV3& field) {
  const std::optional<kvq::core::ArcStr>& label = field.position();
  if (!label) return true;
  const std::string probe = "x:{position=\"" + std::string(label->as_str()) + "\"}";
  auto name = kvq::core::parse_composed_identifier(probe);
  return name && name->named.size() == 1 && name->named[0].second == label->as_str();
}

// The field's text parsed again by the same parser gives an equal field. Only a
// field read from a document may fail to render (a token past the whitelist).
void check_text(const FieldParser& p, const DynField& field, bool parsed) {
  std::string text;
  if (!p.render(text, field)) {
    if (parsed) std::abort();
    return;
  }
  const std::string written = "s." + text;  // the name's views point into it
  auto name = kvq::core::parse_composed_identifier(written);
  if (!name) std::abort();
  auto again = p.parse(name->components.back(), *name);
  if (!again || !(*again == field)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (register_pool_fields(), true);
  static const auto pool_parser = parser<UniswapV3Parser>();
  static const auto agent_parser = parser<AgentUniswapV3Parser>();
  (void)registered;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 'j' || data[0] == 'm') {
    auto field = data[0] == 'm' ? ks::from_msgpack<DynField>(input) : ks::from_json<DynField>(input);
    if (!field) return 0;
    check_documents(*field);
    if (field->get().is<FieldUniswapV3>()) check_text(pool_parser, *field, false);
    if (const auto* agent = field->get().as<FieldAgentUniswapV3>(); agent && writable(*agent))
      check_text(agent_parser, *field, false);
    return 0;
  }
  // Names come from Python texts and documents, both UTF-8.
  if (ks::utf8_error(input)) return 0;
  auto name = kvq::core::parse_composed_identifier(input);
  if (!name) return 0;
  for (const FieldParser* p :
       {static_cast<const FieldParser*>(&pool_parser), static_cast<const FieldParser*>(&agent_parser)}) {
    auto field = p->parse(name->components.back(), *name);
    if (!field) continue;
    check_documents(*field);
    check_text(*p, *field, true);
  }
  return 0;
}
