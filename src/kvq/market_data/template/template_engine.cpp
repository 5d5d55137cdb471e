/*
 * Walks a parsed template and builds the SQL text it describes. add_template() parses a source
 * once and stores the tree; each render() makes a Renderer with its own scopes and output buffer
 * and only reads the stored trees and filters. Renderer::body() runs nodes in order, node() hands
 * expressions to eval(), and print() appends the results, escaping plain text. The first failure
 * travels back up with its line, and the output written until then is dropped. Filters are looked
 * up while rendering, so they may be registered after the templates that use them.
 */
#include "kvq/market_data/template/template_engine.hpp"

#include <fmt/format.h>

#include <vector>

#include "kvq/market_data/template/detail/template_parser.hpp"

namespace kvq::market_data {
namespace {

using detail::Body;
using detail::Expr;
using detail::Node;

struct RenderFailure {
  std::string message;
  std::uint32_t line;
};

// Names in scope: the context, then one frame per loop body (a `set` inside a loop
// stays in that iteration, as in Jinja).
class Scopes {
 public:
  explicit Scopes(std::map<std::string, TemplateValue> root) { frames_.push_back(std::move(root)); }
  // Searches from the innermost frame outwards, so a loop variable hides a context entry of the
  // same name. The pointer leads into a frame and is good at most until that frame is popped;
  // eval() copies the value out.
  const TemplateValue* find(const std::string& name) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (auto f = it->find(name); f != it->end()) return &f->second;
    return nullptr;
  }
  // Writes to the innermost frame only. An `if` opens no frame, so a `set` inside it changes the
  // enclosing scope.
  void set(const std::string& name, TemplateValue v) { frames_.back().insert_or_assign(name, std::move(v)); }
  void push() { frames_.emplace_back(); }
  void pop() { frames_.pop_back(); }

 private:
  std::vector<std::map<std::string, TemplateValue>> frames_;
};

class Renderer {
 public:
  Renderer(TextEscaping escaping, const std::map<std::string, TemplateFilter>& filters, Scopes scopes)
      : escaping_(escaping), filters_(filters), scopes_(std::move(scopes)) {}

  std::expected<void, RenderFailure> body(const Body& nodes) {
    for (const Node& n : nodes)
      if (auto r = node(n); !r) return r;
    return {};
  }
  // Moves the buffer out, so call it once, after body() has succeeded.
  std::string take() { return std::move(out_); }

 private:
  using Result = std::expected<TemplateValue, RenderFailure>;

  static std::unexpected<RenderFailure> fail(std::uint32_t line, std::string message) {
    return std::unexpected(RenderFailure{std::move(message), line});
  }

  std::expected<void, RenderFailure> node(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Text: out_ += n.text; return {};
      case Node::Kind::Output: {
        auto v = eval(*n.expr);
        if (!v) return std::unexpected(v.error());
        return print(*v, n.line);
      }
      case Node::Kind::Set: {
        auto v = eval(*n.expr);
        if (!v) return std::unexpected(v.error());
        scopes_.set(n.text, std::move(*v));
        return {};
      }
      case Node::Kind::If:
        // Conditions are tested in order up to the first that holds, so later ones are not
        // evaluated and cannot fail. A branch without a condition is the `else`.
        for (const auto& branch : n.branches) {
          if (branch.condition) {
            auto c = truth(*branch.condition);
            if (!c) return std::unexpected(c.error());
            if (!*c) continue;
          }
          return body(branch.body);
        }
        return {};
      case Node::Kind::For: return loop(n);
    }
    return {};
  }

  std::expected<void, RenderFailure> loop(const Node& n) {
    auto seq = eval(*n.expr);
    if (!seq) return std::unexpected(seq.error());
    if (!seq->defined) return fail(n.line, "'" + name_of(*n.expr) + "' is undefined");
    // The items are collected first because loop.last needs their count: with three items it is
    // true at i = 2, where i + 1 == 3. An empty sequence renders nothing.
    std::vector<serial::Value> items;
    if (seq->value.is_array()) {
      items.assign(seq->value.items().begin(), seq->value.items().end());
    } else if (seq->value.is_map()) {
      // A map yields its keys; the body can reach the value of a text key with `m[key]`.
      for (std::size_t i = 0; i < seq->value.member_count(); ++i) items.push_back(seq->value.key(i));
    } else if (seq->value.is_text()) {
      const std::string_view text = seq->value.as_text();
      for (std::size_t i = 0; i < text.size(); ++i) items.push_back(serial::Value::text(text.substr(i, 1)));
    } else {
      return fail(n.line, fmt::format("'{}' object is not iterable", kind_name(seq->value)));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      scopes_.push();
      serial::Value info = serial::Value::object();
      info.insert("last", serial::Value::boolean(i + 1 == items.size()));
      scopes_.set("loop", TemplateValue::of(std::move(info)));
      // Set after `loop`, so a loop variable that is itself named `loop` wins.
      scopes_.set(n.text, TemplateValue::of(std::move(items[i])));
      auto r = body(n.branches.front().body);
      // Popped before the result is checked, which keeps push and pop paired when the body fails.
      scopes_.pop();
      if (!r) return r;
    }
    return {};
  }

  std::expected<void, RenderFailure> print(const TemplateValue& v, std::uint32_t line) {
    if (!v.defined) return fail(line, "undefined value printed");
    // Null also skips the escaping. Whatever is left, lists and maps included, is turned into one
    // text and escaped as a whole.
    if (v.safe || v.value.is_number() || v.value.kind() == serial::Kind::Bool || v.value.is_null()) {
      out_ += template_text(v.value);
      return {};
    }
    auto escaped = escape_sql_text(template_text(v.value), escaping_);
    // escape_sql_text() knows no line, so the line of the printing tag is added here.
    if (!escaped) return fail(line, escaped.error());
    out_ += *escaped;
    return {};
  }

  // Python's type names, used in messages: looping over `true` reports that a 'bool' object is not
  // iterable.
  static std::string kind_name(const serial::Value& v) {
    switch (v.kind()) {
      case serial::Kind::Null: return "NoneType";
      case serial::Kind::Bool: return "bool";
      case serial::Kind::UInt:
      case serial::Kind::NegInt: return "int";
      case serial::Kind::Float: return "float";
      case serial::Kind::Array: return "list";
      case serial::Kind::Map:
      case serial::Kind::Object: return "dict";
      default: return "str";
    }
  }
  // Only a plain name can be quoted in a message; for `a.b` the text says 'value' instead.
  static std::string name_of(const Expr& e) { return e.kind == Expr::Kind::Name ? e.name : "value"; }

  // Shared by `if`, `elif` and `not`, which therefore all refuse an undefined operand.
  std::expected<bool, RenderFailure> truth(const Expr& e) {
    auto v = eval(e);
    if (!v) return std::unexpected(v.error());
    if (!v->defined) return fail(e.line, "'" + name_of(e) + "' is undefined");
    return template_truth(v->value);
  }

  // An unknown name is no error here but an undefined value, so that `is defined` can test it.
  // Whoever uses the value decides: printing, truth tests and comparisons fail, while a filter
  // receives it as it is.
  Result eval(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal: return TemplateValue::of(e.literal);
      case Expr::Kind::Name:
        if (const TemplateValue* v = scopes_.find(e.name)) return *v;
        return TemplateValue::undefined();
      case Expr::Kind::Attr:
      case Expr::Kind::Item: return member(e);
      case Expr::Kind::Not: {
        auto t = truth(*e.operands[0]);
        if (!t) return std::unexpected(t.error());
        return TemplateValue::of(serial::Value::boolean(!*t));
      }
      case Expr::Kind::And:
      case Expr::Kind::Or: {
        // Python's and/or give one of their operands, not a boolean.
        auto left = eval(*e.operands[0]);
        if (!left) return left;
        if (!left->defined) return fail(e.line, "'" + name_of(*e.operands[0]) + "' is undefined");
        const bool t = template_truth(left->value);
        // `or` stops at a true left side (true == true) and `and` at a false one (false == false).
        // Otherwise the right side is the result, and it may be undefined, as only the left side
        // is checked here.
        if (t == (e.kind == Expr::Kind::Or)) return left;
        return eval(*e.operands[1]);
      }
      case Expr::Kind::Equal:
      case Expr::Kind::NotEqual: {
        auto a = eval(*e.operands[0]);
        if (!a) return a;
        auto b = eval(*e.operands[1]);
        if (!b) return b;
        // Checked after both sides were evaluated, so a failure inside the right side is reported
        // ahead of an undefined left side.
        if (!a->defined || !b->defined) return fail(e.line, "undefined value compared");
        const bool eq = template_equal(a->value, b->value);
        // For `!=` the second part is false, so unequal operands give false == false, which is
        // true.
        return TemplateValue::of(serial::Value::boolean(eq == (e.kind == Expr::Kind::Equal)));
      }
      case Expr::Kind::Defined: {
        auto v = eval(*e.operands[0]);
        if (!v) return v;
        // With x missing, `x is not defined` computes false != true, which is true. Only the last
        // step may be missing: `a.b is defined` still fails when `a` itself is undefined, because
        // member() refuses that.
        return TemplateValue::of(serial::Value::boolean(v->defined != e.negated));
      }
      case Expr::Kind::Filter: return filter(e);
      case Expr::Kind::Call: return call(e);
    }
    return fail(e.line, "unknown expression");
  }

  Result member(const Expr& e) {
    auto base = eval(*e.operands[0]);
    if (!base) return base;
    if (!base->defined) return fail(e.line, "'" + name_of(*e.operands[0]) + "' is undefined");
    const serial::Value& v = base->value;
    if (e.kind == Expr::Kind::Attr) {
      // An attribute of something that is not a map is undefined rather than an error, just like a
      // missing key.
      const serial::Value* m = v.is_map() ? v.find(e.name) : nullptr;
      return m != nullptr ? TemplateValue::of(*m) : TemplateValue::undefined();
    }
    auto key = eval(*e.operands[1]);
    if (!key) return key;
    if (!key->defined) return fail(e.line, "undefined index");
    if (v.is_map() && key->value.is_text())
      if (const serial::Value* m = v.find(key->value.as_text())) return TemplateValue::of(*m);
    // The index is compared with the size before it is narrowed to size_t. A negative, fractional
    // or too large index falls through to undefined.
    if (v.is_array() && key->value.kind() == serial::Kind::UInt && key->value.as_uint() < v.size())
      return TemplateValue::of(v.items()[static_cast<std::size_t>(key->value.as_uint())]);
    return TemplateValue::undefined();
  }

  // Evaluates arguments from left to right and keeps their order and duplicates; a positional one
  // has an empty name.
  std::expected<std::vector<std::pair<std::string, TemplateValue>>, RenderFailure> arguments(const Expr& e) {
    std::vector<std::pair<std::string, TemplateValue>> args;
    for (const auto& a : e.arguments) {
      auto v = eval(*a.value);
      if (!v) return std::unexpected(v.error());
      args.emplace_back(a.name, std::move(*v));
    }
    return args;
  }

  Result filter(const Expr& e) {
    auto f = filters_.find(e.name);
    // An unknown filter is noticed only when rendering reaches it; add_template() accepts any
    // name.
    if (f == filters_.end()) return fail(e.line, fmt::format("no filter named '{}'", e.name));
    auto value = eval(*e.operands[0]);
    if (!value) return value;
    auto args = arguments(e);
    if (!args) return std::unexpected(args.error());
    // The filter reports only a message, so the line of the expression is added below.
    auto r = f->second(*value, *args);
    if (!r) return fail(e.line, r.error());
    return std::move(*r);
  }

  // `throw` is the one function, and every path here ends in a failure. The message must be passed
  // by name: `throw("x")` ends in the complaint about a missing message.
  Result call(const Expr& e) {
    if (e.name != "throw") return fail(e.line, fmt::format("no function named '{}'", e.name));
    auto args = arguments(e);
    if (!args) return std::unexpected(args.error());
    for (const auto& [name, v] : *args)
      if (name == "message" && v.defined) return fail(e.line, template_text(v.value));
    return fail(e.line, "throw() needs a message");
  }

  TextEscaping escaping_;
  const std::map<std::string, TemplateFilter>& filters_;
  Scopes scopes_;
  std::string out_;
};

}  // namespace

TemplateEngine::TemplateEngine(TextEscaping escaping) : escaping_(escaping) {}
// The destructor and the moves are defaulted here rather than in the header, which only
// forward-declares Node; the template map needs the complete type.
TemplateEngine::~TemplateEngine() = default;
TemplateEngine::TemplateEngine(TemplateEngine&&) noexcept = default;
TemplateEngine& TemplateEngine::operator=(TemplateEngine&&) noexcept = default;

std::expected<void, ErrorChain> TemplateEngine::add_template(const std::string& name, std::string_view source) {
  auto parsed = detail::parse_template(source);
  if (!parsed)
    return std::unexpected(
        ErrorChain(parsed.error().message).context(fmt::format("syntax error in {}:{}", name, parsed.error().line)));
  // Reached only after a successful parse, so a syntax error leaves an earlier template of the
  // same name in place.
  templates_.insert_or_assign(name, std::move(*parsed));
  return {};
}

void TemplateEngine::add_filter(const std::string& name, TemplateFilter filter) {
  filters_.insert_or_assign(name, std::move(filter));
}

std::expected<std::string, ErrorChain> TemplateEngine::render(const std::string& name,
                                                              std::map<std::string, TemplateValue> context) const {
  auto t = templates_.find(name);
  if (t == templates_.end()) return std::unexpected(ErrorChain(fmt::format("template {} not found", name)));
  // The renderer keeps a reference to filters_ and lives only for this call; the context is moved
  // into its outermost frame.
  Renderer r(escaping_, filters_, Scopes(std::move(context)));
  if (auto done = r.body(t->second); !done)
    return std::unexpected(
        ErrorChain(done.error().message).context(fmt::format("error rendering {}:{}", name, done.error().line)));
  return r.take();
}

std::expected<std::string, ErrorChain> TemplateEngine::render(const std::string& name,
                                                              const serial::Value& context) const {
  std::map<std::string, TemplateValue> values;
  // Entries whose key is not text are skipped, since no template name could refer to them. For
  // duplicate keys the last one wins.
  for (std::size_t i = 0; i < context.member_count(); ++i)
    if (context.key(i).is_text())
      values.insert_or_assign(std::string(context.key(i).as_text()), TemplateValue::of(context.member(i)));
  return render(name, std::move(values));
}

}  // namespace kvq::market_data
