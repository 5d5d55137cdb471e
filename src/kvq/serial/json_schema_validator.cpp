/*
 * Walks a value through a compiled schema tree and gathers what it violates. The walk starts at
 * node 0; check applies a node's keywords, passes the value on to the handler for its kind, and is
 * called again for members, elements and subschemas. Where only a verdict matters, the same check
 * runs in quiet mode, which sets a flag instead of recording. Path, quiet count and flag belong to
 * the walk, so each validation makes its own. The outer functions hand back a conforming value or
 * turn the findings into an error.
 */
#include "kvq/serial/json_schema_validator.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq/base/debug_quote.hpp"
#include "kvq/serial/detail/json_schema_tree.hpp"

namespace kvq::serial {
namespace {

using detail::no_node;
using detail::Node;
using detail::NodeId;
using detail::Number;

// A value fits a node when the two share a bit. A float without a fraction carries both number
// bits, so 2.0 passes as an integer while 2.5 is only a number. Kinds not listed get no bit and
// fail any node that names types.
std::uint8_t type_bits(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return detail::kNull;
    case Kind::Bool: return detail::kBoolean;
    case Kind::UInt:
    case Kind::NegInt: return detail::kNumber | detail::kInteger;
    case Kind::Float: return detail::kNumber | (Number::exact(v).integral() ? detail::kInteger : 0);
    case Kind::Text: return detail::kString;
    case Kind::Array: return detail::kArray;
    case Kind::Map:
    case Kind::Object: return detail::kObject;
    default: return 0;
  }
}

std::string wrong_type_detail(const Node& n) {
  if (n.type_names.size() == 1) return fmt::format("The value must be {}", n.type_names[0]);
  return fmt::format("The value must be any of: {}", fmt::join(n.type_names, ", "));
}

// One walk of a value through the schema tree. The path grows and shrinks as
// the walk descends; violations go into the list the caller hands in, so that
// alternatives can be judged apart.
class Walk {
 public:
  explicit Walk(const detail::Tree& tree) : tree_(tree) {}

  void check(NodeId id, const Value& v, std::vector<Violation>& out, std::uint32_t depth) {
    // Depth counts nested checks, not levels of the value: a reference or an all_of adds one while
    // the value stays the same. A schema that refers to itself thus ends here instead of recursing
    // without end. The first place is remembered, and finish turns it into an error, since a check
    // cut short proves nothing.
    if (depth >= json_schema_depth_limit) {
      if (!too_deep_)
        too_deep_ =
            fmt::format("Schema application nested deeper than {} levels at \"{}\"", json_schema_depth_limit, path_);
      return;
    }
    if (quiet_ > 0 && failed_) return;  // the verdict is known
    const Node& n = tree_.nodes[id];
    if (n.rejects_all) return add(out, ViolationKind::Not);
    // Keywords beside a reference are not applied, as draft-07 prescribes; only the target judges
    // the value.
    if (n.is_ref) {
      // An unresolved reference judges nothing here: the tree's list of them fails the check.
      if (n.ref != no_node) return check(n.ref, v, out, depth + 1);
      return;
    }
    // A wrong type does not end the check. With type "string" and maximum 5, the number 7 yields
    // both WrongType and Maximum.
    if (n.typed && (type_bits(v) & n.types) == 0) add(out, ViolationKind::WrongType, wrong_type_detail(n));
    if (n.enum_values && std::none_of(n.enum_values->items().begin(), n.enum_values->items().end(),
                                      [&](const Value& e) { return detail::json_compare(e, v) == 0; }))
      add(out, ViolationKind::Enum);
    if (n.const_value && detail::json_compare(*n.const_value, v) != 0) add(out, ViolationKind::Const);
    if (auto num = Number::of(v)) number(n, *num, out);
    if (v.is_text()) text(n, v.as_text(), out);
    if (v.is_array()) array(n, v, out, depth);
    if (v.is_map()) object(n, v, out, depth);
    for (NodeId s : n.all_of) check(s, v, out, depth + 1);
    if (!n.any_of.empty()) any_of(n, v, out, depth);
    if (!n.one_of.empty()) one_of(n, v, out, depth);
    if (n.not_ != no_node && valid(n.not_, v, depth)) add(out, ViolationKind::Not);
    if (n.if_ != no_node) {
      // The condition only picks a branch and its own violations are never reported. Without a
      // branch for the outcome, nothing more is required.
      const NodeId branch = valid(n.if_, v, depth) ? n.then_ : n.else_;
      if (branch != no_node) check(branch, v, out, depth + 1);
    }
  }

  // Excessive depth outweighs any violations found. Otherwise the tree's unresolved references go
  // into the result, so a single one keeps every value from conforming.
  std::expected<ValidationResult, ErrorChain> finish(std::vector<Violation> violations) {
    if (too_deep_) return std::unexpected(ErrorChain(*too_deep_));
    return ValidationResult{std::move(violations), tree_.missing};
  }

 private:
  void add(std::vector<Violation>& out, ViolationKind kind, std::string detail = {}) {
    if (quiet_ > 0) {
      failed_ = true;
      return;
    }
    out.push_back(Violation{kind, path_, std::move(detail), {}});
  }

  // Whether the value passes, found without recording anything and ending at the
  // first violation; what it violates is only gathered when a report needs it.
  bool valid(NodeId id, const Value& v, std::uint32_t depth) {
    // Quiet checks nest, for example a not inside an any_of, so quiet_ is a count and the outer
    // flag is saved. Without the reset, an earlier failure outside would end this check before it
    // looked at anything; without the restore, a failure in here would count against the outer
    // check.
    const bool outer_failed = failed_;
    ++quiet_;
    failed_ = false;
    std::vector<Violation> unused;
    check(id, v, unused, depth + 1);
    const bool passed = !failed_;
    --quiet_;
    failed_ = outer_failed;
    return passed;
  }

  // Checks a member or element, with its key or index on the path.
  void descend(NodeId id, const Value& v, std::string_view step, std::vector<Violation>& out, std::uint32_t depth) {
    // Cutting back to the old length undoes the step: "/pools" becomes "/pools/0" for the element
    // and then "/pools" again. The path must be back in place before the next sibling is checked.
    const std::size_t len = path_.size();
    path_ += '/';
    path_ += step;
    check(id, v, out, depth + 1);
    path_.resize(len);
  }

  bool matches(const detail::Regex& re, std::string_view s) {
    detail::widen(s, wide_);
    return re.search(wide_);
  }

  void number(const Node& n, const Number& x, std::vector<Violation>& out) {
    using detail::compare;
    if (n.multiple_of && !detail::multiple_of(x, *n.multiple_of)) add(out, ViolationKind::MultipleOf);
    // Both upper limits report the same kind, so a value beyond both gives one violation. With
    // each set to 10, the value 10 passes the inclusive limit and fails the exclusive one.
    if ((n.maximum && compare(x, *n.maximum) > 0) || (n.exclusive_maximum && compare(x, *n.exclusive_maximum) >= 0))
      add(out, ViolationKind::Maximum);
    if ((n.minimum && compare(x, *n.minimum) < 0) || (n.exclusive_minimum && compare(x, *n.exclusive_minimum) <= 0))
      add(out, ViolationKind::Minimum);
  }

  void text(const Node& n, std::string_view s, std::vector<Violation>& out) {
    // Lengths are in code points, not bytes, and are counted only when a limit is set.
    if (n.min_length || n.max_length) {
      const std::uint64_t len = detail::code_points(s);
      if (n.max_length && len > *n.max_length) add(out, ViolationKind::MaxLength);
      if (n.min_length && len < *n.min_length) add(out, ViolationKind::MinLength);
    }
    if (n.pattern && !matches(*n.pattern->regex, s)) add(out, ViolationKind::Pattern);
    if (!detail::format_matches(n.format, s))
      add(out, ViolationKind::Format, fmt::format("The value is not a valid {}", detail::format_name(n.format)));
  }

  void array(const Node& n, const Value& v, std::vector<Violation>& out, std::uint32_t depth) {
    const auto items = v.items();
    // In tuple form each leading element has its own schema and the rest share additional_items:
    // with two schemas and four elements, elements 2 and 3 go to the latter. An array shorter than
    // the tuple is no violation by itself.
    if (n.tuple_form) {
      for (std::size_t i = 0; i < items.size() && i < n.tuple.size(); ++i)
        descend(n.tuple[i], items[i], std::to_string(i), out, depth);
      if (n.additional_items != no_node && items.size() > n.tuple.size()) {
        // A schema that rejects everything gives one violation for the whole array here, not one
        // for each extra element.
        if (tree_.nodes[n.additional_items].rejects_all) {
          add(out, ViolationKind::Items, "Additional items are not allowed");
        } else {
          for (std::size_t i = n.tuple.size(); i < items.size(); ++i)
            descend(n.additional_items, items[i], std::to_string(i), out, depth);
        }
      }
    } else if (n.items != no_node) {
      for (std::size_t i = 0; i < items.size(); ++i) descend(n.items, items[i], std::to_string(i), out, depth);
    }
    // An empty array fails too, since none_of is true for an empty range.
    if (n.contains != no_node &&
        std::none_of(items.begin(), items.end(), [&](const Value& e) { return valid(n.contains, e, depth); }))
      add(out, ViolationKind::Contains);
    if (n.max_items && items.size() > *n.max_items) add(out, ViolationKind::MaxItems);
    if (n.min_items && items.size() < *n.min_items) add(out, ViolationKind::MinItems);
    if (n.unique_items && items.size() > 1) {
      // Sorting pointers brings equal elements together without touching the array: 3, 1, 3
      // becomes 1, 3, 3, and the last pair matches. This needs json_compare to be a consistent
      // order in which 0 means equal. One violation is enough, however many duplicates there are.
      std::vector<const Value*> sorted;
      for (const Value& e : items) sorted.push_back(&e);
      std::sort(sorted.begin(), sorted.end(),
                [](const Value* a, const Value* b) { return detail::json_compare(*a, *b) < 0; });
      for (std::size_t i = 1; i < sorted.size(); ++i)
        if (detail::json_compare(*sorted[i - 1], *sorted[i]) == 0) {
          add(out, ViolationKind::UniqueItems);
          break;
        }
    }
  }

  void object(const Node& n, const Value& v, std::vector<Violation>& out, std::uint32_t depth) {
    for (const std::string& name : n.required)
      if (!v.find(name)) add_at(out, ViolationKind::Required, name);
    for (std::size_t i = 0; i < v.member_count(); ++i) {
      const std::string_view key = v.key(i).as_text();
      bool matched = false;
      // The binary search relies on the node's properties being sorted by name; out of order, a
      // declared property could be missed and treated as additional.
      auto it = std::lower_bound(n.properties.begin(), n.properties.end(), key,
                                 [](const auto& p, std::string_view k) { return p.first < k; });
      if (it != n.properties.end() && it->first == key) {
        matched = true;
        descend(it->second, v.member(i), key, out, depth);
      }
      // Patterns are tried even when a property of that name was found, and every one that matches
      // applies. Only a key that met neither falls to additional_properties.
      for (const auto& [pattern, id] : n.pattern_properties) {
        if (!matches(*pattern.regex, key)) continue;
        matched = true;
        descend(id, v.member(i), key, out, depth);
      }
      if (matched || n.additional_properties == no_node) continue;
      // Unlike extra array elements, each extra member is reported separately, at the object's
      // path with the key in the detail.
      if (tree_.nodes[n.additional_properties].rejects_all)
        add(out, ViolationKind::Properties, fmt::format("Additional property {} is not allowed", debug_quote(key)));
      else
        descend(n.additional_properties, v.member(i), key, out, depth);
    }
    if (n.property_names != no_node) {
      // A key is judged as a text, at the object's own path.
      for (std::size_t i = 0; i < v.member_count(); ++i) check(n.property_names, v.key(i), out, depth + 1);
    }
    for (const detail::Dependency& d : n.dependencies) {
      // A dependency counts only when its key is present. It may then demand other members or hold
      // the whole object, not just that member, to a schema.
      if (!v.find(d.key)) continue;
      for (const std::string& name : d.required)
        if (!v.find(name)) add_at(out, ViolationKind::Required, name);
      if (d.schema != no_node) check(d.schema, v, out, depth + 1);
    }
    if (n.max_properties && v.member_count() > *n.max_properties) add(out, ViolationKind::MaxProperties);
    if (n.min_properties && v.member_count() < *n.min_properties) add(out, ViolationKind::MinProperties);
  }

  // A violation of a member that is not there, at the member's path.
  void add_at(std::vector<Violation>& out, ViolationKind kind, std::string_view key) {
    if (quiet_ > 0) {
      failed_ = true;
      return;
    }
    out.push_back(Violation{kind, path_ + "/" + std::string(key), {}, {}});
  }

  void any_of(const Node& n, const Value& v, std::vector<Violation>& out, std::uint32_t depth) {
    // The later alternatives are not looked at once one passes.
    for (NodeId s : n.any_of)
      if (valid(s, v, depth)) return;
    alternatives(ViolationKind::AnyOf, n.any_of, v, out, depth);
  }

  void one_of(const Node& n, const Value& v, std::vector<Violation>& out, std::uint32_t depth) {
    // All alternatives have to be counted, because a second pass is a failure as well. In that
    // case the passing alternatives show up in the report with empty lists.
    std::size_t passed = 0;
    for (NodeId s : n.one_of) passed += valid(s, v, depth);
    if (passed != 1) alternatives(ViolationKind::OneOf, n.one_of, v, out, depth);
  }

  // The failed any_of or one_of, with what each alternative found.
  void alternatives(ViolationKind kind, const std::vector<NodeId>& nodes, const Value& v, std::vector<Violation>& out,
                    std::uint32_t depth) {
    // In a quiet check the verdict is enough, so the second, recording walk over the alternatives
    // is skipped.
    if (quiet_ > 0) return add(out, kind);
    std::vector<std::vector<Violation>> states;
    // Each alternative fills its own list, so its findings stay out of the caller's. The path is
    // unchanged, which makes the inner paths start from the checked value as well.
    for (NodeId s : nodes) {
      std::vector<Violation> found;
      check(s, v, found, depth + 1);
      states.push_back(std::move(found));
    }
    out.push_back(Violation{kind, path_, {}, std::move(states)});
  }

  const detail::Tree& tree_;
  std::string path_;
  std::optional<std::string> too_deep_;
  std::wstring wide_;    // the text a pattern is matched against
  int quiet_ = 0;        // inside a check that only wants the verdict
  bool failed_ = false;  // that check has met a violation
};

}  // namespace

// All changing state sits in the local walk, so the schema itself is left as it was.
std::expected<ValidationResult, ErrorChain> JsonSchema::validate(const Value& value) const {
  Walk walk(*tree_);
  std::vector<Violation> violations;
  walk.check(0, value, violations, 0);
  return walk.finish(std::move(violations));
}

// A value that conforms is handed back. A depth error is passed on as it is, while violations and
// unresolved references become the text of a new error.
std::expected<Value, ErrorChain> validate_json_value(Value value, const JsonSchema& schema) {
  auto result = schema.validate(value);
  if (!result) return std::unexpected(std::move(result.error()));
  if (result->conforms()) return value;
  return std::unexpected(ErrorChain(validation_report(*result)));
}

// A schema that cannot be prepared ends the call with its own error before the value is looked at.
std::expected<Value, ErrorChain> validate_json_value(Value value, const Value& root_schema) {
  auto schema = shared_json_schema(root_schema);
  if (!schema) return std::unexpected(std::move(schema.error()));
  return validate_json_value(std::move(value), *schema);
}

}  // namespace kvq::serial
