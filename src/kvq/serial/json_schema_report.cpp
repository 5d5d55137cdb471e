/*
 * Turns the result of a schema check into text. A table generated from the violation list supplies
 * the wording, and the lookups and the record writer both read it through text_of. The report
 * prints a heading line and an indented record per violation, then the unresolved references;
 * records call themselves for the alternatives of any_of and one_of.
 */
#include "kvq/serial/json_schema_report.hpp"

#include <array>

#include <fmt/format.h>

#include "kvq/base/debug_quote.hpp"

namespace kvq::serial {
namespace {

struct KindText {
  std::string_view code;
  std::string_view title;
  std::string_view record;
  bool has_detail;
};

// The enum expands the same list, so position and enumerator value agree: WrongType is 0,
// MultipleOf is 1. Reordering the list moves both together.
constexpr std::array kinds = {
#define KVQ_JSON_SCHEMA_TEXT(name, code, title, has_detail) KindText{code, title, #name, has_detail},
    KVQ_JSON_SCHEMA_VIOLATIONS(KVQ_JSON_SCHEMA_TEXT)
#undef KVQ_JSON_SCHEMA_TEXT
};

const KindText& text_of(ViolationKind k) { return kinds[static_cast<std::size_t>(k)]; }

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 4, ' '); }

void append_record(std::string& out, const Violation& v, int level) {
  const KindText& t = text_of(v.kind);
  out += t.record;
  out += " {\n";
  indent(out, level + 1);
  out += "path: ";
  out += debug_quote(v.path);
  out += ",\n";
  if (t.has_detail) {
    indent(out, level + 1);
    out += "detail: ";
    out += debug_quote(v.detail);
    out += ",\n";
  }
  // The field is written even without alternatives, as "states: []," on one line.
  if (v.kind == ViolationKind::AnyOf || v.kind == ViolationKind::OneOf) {
    indent(out, level + 1);
    out += "states: [";
    if (!v.states.empty()) out += '\n';
    for (const auto& state : v.states) {
      indent(out, level + 2);
      out += '[';
      if (!state.empty()) out += '\n';
      for (const Violation& inner : state) {
        // A record does not indent its own first line, so the caller does. From level 0 the inner
        // record starts at 12 spaces and its fields at 16.
        indent(out, level + 3);
        append_record(out, inner, level + 3);
        out += ",\n";
      }
      if (!state.empty()) indent(out, level + 2);
      out += "],\n";
    }
    if (!v.states.empty()) indent(out, level + 1);
    out += "],\n";
  }
  indent(out, level);
  out += '}';
}

}  // namespace

std::string_view violation_code(ViolationKind k) { return text_of(k).code; }
std::string_view violation_title(ViolationKind k) { return text_of(k).title; }
std::string_view violation_record_name(ViolationKind k) { return text_of(k).record; }

std::string violation_description(const Violation& v) {
  std::string out;
  append_record(out, v, 0);
  return out;
}

std::string validation_report(const ValidationResult& result) {
  std::string out;
  for (const Violation& v : result.violations)
    out += fmt::format("> error {} {} {} {}\n  detail: {}\n", violation_code(v.kind), violation_title(v.kind), v.path,
                       v.detail, violation_description(v));
  for (const std::string& url : result.missing) out += fmt::format("> missing {}\n", url);
  return out;
}

}  // namespace kvq::serial
