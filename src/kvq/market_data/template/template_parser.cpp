/*
 * Reads template source into a syntax tree by recursive descent, taking tokens straight from the
 * characters without a separate token list. parse_body() splits text from tags, statement()
 * handles block tags and calls parse_body() again for their contents, and expression() goes down
 * one method per precedence level to primary(). They share one cursor, pos_, and the expected
 * closing delimiter, close_, which must be set before a token is read. Inner methods signal
 * failure with a bare `false` and leave message and line in failure_, which run() hands out;
 * parsing stops at the first error.
 */
#include "kvq/market_data/template/detail/template_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kvq::market_data::detail {
namespace {

// A fixed set, so whitespace trimming does not depend on the C locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Without the cast, a byte above 127 could reach std::isalpha as a negative value, which is
// undefined behaviour.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A String token holds its content without quotes and with escapes resolved. End means that the
// closing delimiter comes next, and its text is empty.
struct Token {
  enum class Kind : std::uint8_t { Name, String, Integer, Float, Op, End } kind;
  std::string text;
};

// Expressions never nest deeper than this; deeper input is refused, not recursed into.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view source) : src_(source) {}

  std::expected<Body, ParseFailure> run() {
    // With no end keywords, a stray `endif` at the top level goes to statement() and is refused as
    // unknown.
    auto body = parse_body({});
    if (!body) return std::unexpected(failure_);
    if (!end_tag_.empty()) return fail(fmt::format("unexpected `{}`", end_tag_));
    return std::move(*body);
  }

 private:
  // ---- characters and lines
  // Lines are counted from the last place asked about (the parser mostly moves
  // forward, and back only by a token it peeked at).
  std::uint32_t line_at(std::size_t pos) {
    const auto newlines = [this](std::size_t from, std::size_t to) {
      return static_cast<std::uint32_t>(std::count(src_.begin() + static_cast<std::ptrdiff_t>(from),
                                                   src_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    };
    if (pos >= counted_to_)
      counted_line_ += newlines(counted_to_, pos);
    else
      counted_line_ -= newlines(pos, counted_to_);
    counted_to_ = pos;
    return counted_line_;
  }
  // The returned value is always false and says nothing; the details are in failure_, with the
  // line of the cursor at this moment. Call it before moving pos_ any further.
  std::unexpected<bool> fail_here(std::string message) {
    failure_ = ParseFailure{std::move(message), line_at(pos_)};
    return std::unexpected(false);
  }
  std::unexpected<ParseFailure> fail(std::string message) {
    return std::unexpected(ParseFailure{std::move(message), line_at(pos_)});
  }

  // ---- tokens inside a tag; `close_` is "}}" or "%}"
  void skip_space() {
    while (pos_ < src_.size() && is_space(src_[pos_])) ++pos_;
  }
  // Skips whitespace as a side effect, even when it returns false; next() relies on this to start
  // at a token.
  bool at_close() {
    skip_space();
    if (src_.compare(pos_, 2, close_) == 0) return true;
    // The first comparison proves that pos_ + 1 is within the source, so the second cannot throw.
    return src_.compare(pos_, 1, "-") == 0 && src_.compare(pos_ + 1, 2, close_) == 0;
  }
  // Restores only the cursor. A peek that fails still writes failure_, which run() reads only if
  // the parse itself fails.
  std::expected<Token, bool> peek() {
    const std::size_t saved = pos_;
    auto t = next();
    pos_ = saved;
    return t;
  }
  std::expected<Token, bool> next() {
    // The delimiter is not consumed, so repeated calls keep returning End until close_tag() steps
    // over it.
    if (at_close()) return Token{Token::Kind::End, ""};
    if (pos_ >= src_.size()) return fail_here(fmt::format("unexpected end of template, expected `{}`", close_));
    const char c = src_[pos_];
    if (is_name_start(c)) {
      const std::size_t start = pos_;
      while (pos_ < src_.size() && is_name_char(src_[pos_])) ++pos_;
      return Token{Token::Kind::Name, std::string(src_.substr(start, pos_ - start))};
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      const std::size_t start = pos_;
      while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) ++pos_;
      bool fraction = false;
      // A dot belongs to the number only if a digit follows: `1.5` is a Float, but in `row.0.name`
      // the `0` stays an Integer and the dot after it is an operator.
      if (pos_ + 1 < src_.size() && src_[pos_] == '.' && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1]))) {
        fraction = true;
        ++pos_;
        while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) ++pos_;
      }
      return Token{fraction ? Token::Kind::Float : Token::Kind::Integer, std::string(src_.substr(start, pos_ - start))};
    }
    if (c == '\'' || c == '"') return string_token(c);
    // Tried before the single characters, or `==` would come out as two `=` tokens. A lone `!`
    // matches neither list and is refused.
    for (std::string_view op : {"==", "!="}) {
      if (src_.compare(pos_, 2, op) == 0) {
        pos_ += 2;
        return Token{Token::Kind::Op, std::string(op)};
      }
    }
    if (std::string_view("()[].,|=").find(c) != std::string_view::npos) {
      ++pos_;
      return Token{Token::Kind::Op, std::string(1, c)};
    }
    return fail_here(fmt::format("unexpected character `{}`", c));
  }
  // Expects the cursor on the opening quote and leaves it behind the closing one. The tag's
  // delimiter is not looked for in between, so `{{ "}}" }}` prints two braces.
  std::expected<Token, bool> string_token(char quote) {
    std::string text;
    for (++pos_; pos_ < src_.size() && src_[pos_] != quote; ++pos_) {
      char c = src_[pos_];
      if (c == '\\' && pos_ + 1 < src_.size()) {
        // Taking the escaped character here keeps an escaped quote from ending the loop.
        const char e = src_[++pos_];
        switch (e) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case '\\':
          case '\'':
          case '"': c = e; break;
          default:
            // An unknown escape keeps its backslash, so `\d` stays two characters.
            text += '\\';
            c = e;
            break;
        }
      }
      text += c;
    }
    if (pos_ >= src_.size()) return fail_here("unterminated string");
    ++pos_;
    return Token{Token::Kind::String, std::move(text)};
  }
  std::expected<void, bool> expect_op(std::string_view op) {
    auto t = next();
    if (!t) return std::unexpected(false);
    if (t->kind != Token::Kind::Op || t->text != op) return fail_here(fmt::format("expected `{}`", op));
    return {};
  }
  // Comparing the kind as well keeps the string "or" from being taken for the operator. An
  // unreadable token counts as no match; its error comes up when next() reads the same place.
  bool next_is(Token::Kind kind, std::string_view text) {
    auto t = peek();
    return t && t->kind == kind && t->text == text;
  }

  // ---- expressions, loosest first: or, and, not, comparison, postfix (filters, tests)
  ExprPtr make(Expr::Kind kind, std::vector<ExprPtr> operands = {}) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    // The cursor is already behind the operands, so a comparison split over two lines carries the
    // line on which its right side ends.
    e->line = line_at(pos_);
    e->operands = std::move(operands);
    return e;
  }
  std::expected<ExprPtr, bool> expression() {
    // The outermost expression is level 1 and each parenthesis, index or argument adds one. So 63
    // nested parentheses around a name still pass, and the 64th would be level 65 and is refused.
    if (++depth_ > kMaxDepth) return fail_here("expression nested too deeply");
    auto e = binary(Expr::Kind::Or, "or");
    --depth_;
    return e;
  }
  // Serves both `or` and `and`; `sub` parses the next tighter level. `a or b and c` becomes Or(a,
  // And(b, c)), while `a and b and c` groups from the left as And(And(a, b), c).
  std::expected<ExprPtr, bool> binary(Expr::Kind kind, std::string_view word) {
    auto sub = [&]() { return kind == Expr::Kind::Or ? binary(Expr::Kind::And, "and") : negation(); };
    auto left = sub();
    if (!left) return left;
    while (next_is(Token::Kind::Name, word)) {
      (void)next();
      auto right = sub();
      if (!right) return right;
      std::vector<ExprPtr> both;
      both.push_back(std::move(*left));
      both.push_back(std::move(*right));
      *left = make(kind, std::move(both));
    }
    return left;
  }
  // Sits above comparison(), so `not a == b` negates the whole comparison.
  std::expected<ExprPtr, bool> negation() {
    if (next_is(Token::Kind::Name, "not")) {
      (void)next();
      // A chain of `not` recurses without passing through expression(), so it has to count its own
      // depth.
      if (++depth_ > kMaxDepth) return fail_here("expression nested too deeply");
      auto inner = negation();
      --depth_;
      if (!inner) return inner;
      std::vector<ExprPtr> one;
      one.push_back(std::move(*inner));
      return make(Expr::Kind::Not, std::move(one));
    }
    return comparison();
  }
  std::expected<ExprPtr, bool> comparison() {
    auto left = postfix();
    if (!left) return left;
    // Comparisons group from the left: `a == b == c` compares the result of `a == b` with c.
    while (next_is(Token::Kind::Op, "==") || next_is(Token::Kind::Op, "!=")) {
      const auto kind = next()->text == "==" ? Expr::Kind::Equal : Expr::Kind::NotEqual;
      auto right = postfix();
      if (!right) return right;
      std::vector<ExprPtr> both;
      both.push_back(std::move(*left));
      both.push_back(std::move(*right));
      *left = make(kind, std::move(both));
    }
    return left;
  }
  // Each round wraps the expression so far in a new node, so `a.b|f is defined` tests the output
  // of the filter. These suffixes bind tighter than the operators: in `a == b|f` only b is
  // filtered.
  std::expected<ExprPtr, bool> postfix() {
    auto e = primary();
    if (!e) return e;
    for (;;) {
      if (next_is(Token::Kind::Op, ".")) {
        (void)next();
        auto name = next();
        if (!name) return std::unexpected(false);
        // An integer is allowed so that `row.0` parses; it becomes the attribute named "0", which
        // the renderer looks up as a text key.
        if (name->kind != Token::Kind::Name && name->kind != Token::Kind::Integer)
          return fail_here("expected a name after `.`");
        std::vector<ExprPtr> one;
        one.push_back(std::move(*e));
        *e = make(Expr::Kind::Attr, std::move(one));
        (*e)->name = name->text;
      } else if (next_is(Token::Kind::Op, "[")) {
        (void)next();
        auto index = expression();
        if (!index) return index;
        if (auto close = expect_op("]"); !close) return std::unexpected(false);
        std::vector<ExprPtr> both;
        both.push_back(std::move(*e));
        both.push_back(std::move(*index));
        *e = make(Expr::Kind::Item, std::move(both));
      } else if (next_is(Token::Kind::Op, "|")) {
        (void)next();
        auto name = next();
        if (!name) return std::unexpected(false);
        if (name->kind != Token::Kind::Name) return fail_here("expected a filter name after `|`");
        std::vector<ExprPtr> one;
        one.push_back(std::move(*e));
        *e = make(Expr::Kind::Filter, std::move(one));
        (*e)->name = name->text;
        // The parentheses are optional: `x|f` and `x|f()` both give an empty argument list.
        if (next_is(Token::Kind::Op, "(")) {
          if (auto args = arguments(**e); !args) return std::unexpected(false);
        }
      } else if (next_is(Token::Kind::Name, "is")) {
        (void)next();
        bool negated = false;
        if (next_is(Token::Kind::Name, "not")) {
          (void)next();
          negated = true;
        }
        auto test = next();
        if (!test) return std::unexpected(false);
        // `defined` is the only test; its negation is stored as a flag on the node instead of a
        // separate Not.
        if (test->kind != Token::Kind::Name || test->text != "defined")
          return fail_here(fmt::format("no test named `{}`", test->text));
        std::vector<ExprPtr> one;
        one.push_back(std::move(*e));
        *e = make(Expr::Kind::Defined, std::move(one));
        (*e)->negated = negated;
      } else {
        return e;
      }
    }
  }
  // Call it only when `(` is known to come next, because that token is dropped unchecked.
  // Arguments are added to the given node, for filters and calls alike.
  std::expected<void, bool> arguments(Expr& call) {
    (void)next();  // (
    if (next_is(Token::Kind::Op, ")")) {
      (void)next();
      return {};
    }
    for (;;) {
      Argument arg;
      const std::size_t saved = pos_;
      auto first = next();
      if (!first) return std::unexpected(false);
      // A name followed by `=` labels the argument. `==` is a token of its own, so `f(a == b)`
      // passes a comparison.
      if (first->kind == Token::Kind::Name && next_is(Token::Kind::Op, "=")) {
        (void)next();
        arg.name = first->text;
      } else {
        // The token was the start of the value, so the cursor goes back for expression() to read
        // it again.
        pos_ = saved;
      }
      auto value = expression();
      if (!value) return std::unexpected(false);
      arg.value = std::move(*value);
      call.arguments.push_back(std::move(arg));
      auto sep = next();
      if (!sep) return std::unexpected(false);
      // After a comma another argument must follow: `f(a,)` fails at the `)`.
      if (sep->kind == Token::Kind::Op && sep->text == ")") return {};
      if (sep->kind != Token::Kind::Op || sep->text != ",") return fail_here("expected `,` or `)`");
    }
  }
  std::expected<ExprPtr, bool> primary() {
    auto t = next();
    if (!t) return std::unexpected(false);
    switch (t->kind) {
      case Token::Kind::String: {
        auto e = make(Expr::Kind::Literal);
        e->literal = serial::Value::text(t->text);
        return e;
      }
      case Token::Kind::Integer: {
        serial::u128 v = 0;
        for (char c : t->text) {
          // The bound leaves room for any next digit, 9 included, so the step below cannot wrap
          // around.
          if (v > (~serial::u128{0} - 9) / 10) return fail_here("integer literal too large");
          v = v * 10 + static_cast<unsigned>(c - '0');
        }
        auto e = make(Expr::Kind::Literal);
        e->literal = serial::Value::uint(v);
        return e;
      }
      case Token::Kind::Float: {
        double x = 0;
        std::from_chars(t->text.data(), t->text.data() + t->text.size(), x);
        auto e = make(Expr::Kind::Literal);
        e->literal = serial::Value::floating(x);
        return e;
      }
      case Token::Kind::Name: {
        // Starts as a literal for the constants; a call or a plain name changes the kind below.
        // The constants are compared first, so they cannot be used as variable names.
        auto e = make(Expr::Kind::Literal);
        if (t->text == "true" || t->text == "True") {
          e->literal = serial::Value::boolean(true);
        } else if (t->text == "false" || t->text == "False") {
          e->literal = serial::Value::boolean(false);
        } else if (t->text == "none" || t->text == "None") {
          e->literal = serial::Value::null();
        } else if (next_is(Token::Kind::Op, "(")) {
          e->kind = Expr::Kind::Call;
          e->name = t->text;
          if (auto args = arguments(*e); !args) return std::unexpected(false);
        } else {
          e->kind = Expr::Kind::Name;
          e->name = t->text;
        }
        return e;
      }
      case Token::Kind::Op:
        if (t->text == "(") {
          // Parentheses leave no node of their own; the grouping shows only in the shape of the
          // tree.
          auto inner = expression();
          if (!inner) return inner;
          if (auto close = expect_op(")"); !close) return std::unexpected(false);
          return inner;
        }
        return fail_here(fmt::format("unexpected `{}`", t->text));
      // An empty tag such as `{{ }}` ends up here.
      case Token::Kind::End: break;
    }
    return fail_here("expected an expression");
  }

  // ---- tags and text
  // Consumes the closing delimiter; true when it asks to trim what follows.
  std::expected<void, bool> close_tag() {
    // Something is left in the tag after a complete expression or statement: `{{ a b }}` reports
    // `b`.
    if (!at_close()) {
      auto t = next();
      if (!t) return std::unexpected(false);
      return fail_here(fmt::format("unexpected `{}` in tag", t->text));
    }
    // The dash is only noted here; parse_body() does the trimming when it takes up the text that
    // follows.
    if (src_[pos_] == '-') {
      trim_next_ = true;
      ++pos_;
    }
    pos_ += 2;
    return {};
  }

  // Parses nodes until one of `ends` (a block tag's keyword) or the end of input;
  // `end_tag_` is the keyword met ("" at the end of input).
  std::expected<Body, bool> parse_body(std::initializer_list<std::string_view> ends) {
    // The template itself is level 1, so 63 blocks can be nested and one more is refused.
    if (++block_depth_ > kMaxDepth) return fail_here("blocks nested too deeply");
    Body body;
    end_tag_.clear();
    for (;;) {
      std::size_t open = pos_;
      // Looks for the next `{{`, `{%` or `{#`. Any other brace, including one that ends the
      // source, stays part of the text.
      while (true) {
        open = src_.find('{', open);
        if (open == std::string_view::npos || open + 1 >= src_.size()) {
          open = std::string_view::npos;
          break;
        }
        const char k = src_[open + 1];
        if (k == '{' || k == '%' || k == '#') break;
        ++open;
      }
      const std::size_t text_end = open == std::string_view::npos ? src_.size() : open;
      std::string_view text = src_.substr(pos_, text_end - pos_);
      if (trim_next_) {
        while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
        // Cleared even if there was no text, so a dash affects only what directly follows its tag:
        // in `{{ a -}}{{ b }} c` the space before c stays.
        trim_next_ = false;
      }
      // A dash after the opening delimiter trims backwards, newlines included: `a {{- b -}} c`
      // leaves the texts "a" and "c".
      if (open != std::string_view::npos && open + 2 < src_.size() && src_[open + 2] == '-')
        while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
      if (!text.empty()) {
        Node n{Node::Kind::Text, line_at(pos_), std::string(text), nullptr, {}};
        body.push_back(std::move(n));
      }
      if (open == std::string_view::npos) {
        pos_ = src_.size();
        end_tag_.clear();
        break;
      }
      const char kind = src_[open + 1];
      pos_ = open + 2;
      if (pos_ < src_.size() && src_[pos_] == '-') ++pos_;
      if (kind == '#') {
        const std::size_t close = src_.find("#}", pos_);
        if (close == std::string_view::npos) return fail_here("unterminated comment");
        // Comments do not go through close_tag(), so their closing dash is examined here. They add
        // no node.
        trim_next_ = close > 0 && src_[close - 1] == '-';
        pos_ = close + 2;
        continue;
      }
      if (kind == '{') {
        // Has to come before expression(), as next() uses it to recognise the end of the tag.
        close_ = "}}";
        Node n{Node::Kind::Output, line_at(pos_), {}, nullptr, {}};
        auto e = expression();
        if (!e) return std::unexpected(false);
        n.expr = std::move(*e);
        if (auto c = close_tag(); !c) return std::unexpected(false);
        body.push_back(std::move(n));
        continue;
      }
      close_ = "%}";
      // Taken before the keyword is read, so a block reports the line of its opening tag and not
      // that of its end.
      const std::uint32_t line = line_at(pos_);
      auto keyword = next();
      if (!keyword) return std::unexpected(false);
      if (keyword->kind != Token::Kind::Name) return fail_here("expected a statement name");
      if (std::find(ends.begin(), ends.end(), keyword->text) != ends.end()) {
        // The keyword is consumed but the tag is still open, because `elif` has a condition to
        // read. Whoever passed `ends` must finish with close_tag().
        end_tag_ = keyword->text;
        break;  // the caller reads the rest of this tag
      }
      auto node = statement(keyword->text, line);
      if (!node) return std::unexpected(false);
      body.push_back(std::move(*node));
    }
    --block_depth_;
    return body;
  }

  // Called with the keyword already read. The Text kind is a placeholder that each statement
  // replaces.
  std::expected<Node, bool> statement(const std::string& keyword, std::uint32_t line) {
    Node n{Node::Kind::Text, line, {}, nullptr, {}};
    if (keyword == "if") {
      n.kind = Node::Kind::If;
      auto cond = expression();
      if (!cond) return std::unexpected(false);
      if (auto c = close_tag(); !c) return std::unexpected(false);
      Branch branch{std::move(*cond), {}};
      for (;;) {
        // One round per branch: the body is parsed, its end keyword examined, and the next branch
        // prepared. close_tag() runs before each body, so a dash in the tag can trim the text that
        // starts it.
        auto body = parse_body({"elif", "else", "endif"});
        if (!body) return std::unexpected(false);
        branch.body = std::move(*body);
        n.branches.push_back(std::move(branch));
        const std::string end = end_tag_;
        if (end.empty()) return fail_here("unexpected end of template, expected `endif`");
        if (end == "endif") break;
        // The last branch has no condition, so it was an `else`, and only `endif` may come after
        // it. This keeps the unconditional branch last, where the renderer expects it.
        if (!n.branches.back().condition) return fail_here(fmt::format("unexpected `{}` after `else`", end));
        // The old branch has been moved from; a fresh one starts without a condition, which is
        // what marks an `else`.
        branch = Branch{};
        if (end == "elif") {
          auto c2 = expression();
          if (!c2) return std::unexpected(false);
          branch.condition = std::move(*c2);
        }
        if (auto c = close_tag(); !c) return std::unexpected(false);
      }
      // Closes the `endif` tag that ended the loop.
      if (auto c = close_tag(); !c) return std::unexpected(false);
      return n;
    }
    if (keyword == "for") {
      n.kind = Node::Kind::For;
      auto var = next();
      if (!var) return std::unexpected(false);
      if (var->kind != Token::Kind::Name) return fail_here("expected a loop variable");
      // The variable name goes into `text` and the sequence into `expr`; a `set` stores its name
      // and value in the same two fields.
      n.text = var->text;
      auto in = next();
      if (!in) return std::unexpected(false);
      if (in->kind != Token::Kind::Name || in->text != "in") return fail_here("expected `in`");
      auto seq = expression();
      if (!seq) return std::unexpected(false);
      n.expr = std::move(*seq);
      if (auto c = close_tag(); !c) return std::unexpected(false);
      auto body = parse_body({"endfor"});
      if (!body) return std::unexpected(false);
      if (end_tag_.empty()) return fail_here("unexpected end of template, expected `endfor`");
      // A loop has exactly one branch, without a condition; the renderer reads its body through
      // branches.front().
      n.branches.push_back(Branch{nullptr, std::move(*body)});
      if (auto c = close_tag(); !c) return std::unexpected(false);
      return n;
    }
    if (keyword == "set") {
      n.kind = Node::Kind::Set;
      auto var = next();
      if (!var) return std::unexpected(false);
      if (var->kind != Token::Kind::Name) return fail_here("expected a variable name");
      n.text = var->text;
      if (auto eq = expect_op("="); !eq) return std::unexpected(false);
      auto value = expression();
      if (!value) return std::unexpected(false);
      n.expr = std::move(*value);
      if (auto c = close_tag(); !c) return std::unexpected(false);
      return n;
    }
    return fail_here(fmt::format("unknown statement `{}`", keyword));
  }

  // A view: the source must stay alive until run() has returned.
  std::string_view src_;
  std::size_t pos_ = 0;
  std::size_t counted_to_ = 0;
  // One plus the newlines before counted_to_. The two change together, in line_at() only.
  std::uint32_t counted_line_ = 1;
  std::string_view close_ = "}}";
  bool trim_next_ = false;
  // Shared by all nesting levels and cleared by each parse_body(), so a caller must look at it
  // before parsing another body.
  std::string end_tag_;
  int depth_ = 0;
  int block_depth_ = 0;
  ParseFailure failure_{"", 1};
};

}  // namespace

// The parser is made for a single run; cursor, counters and flags are not reset.
std::expected<Body, ParseFailure> parse_template(std::string_view source) { return Parser(source).run(); }

}  // namespace kvq::market_data::detail
