// Parsing an ECMAScript pattern (with the web-compatible leniencies: a "{" or
// "]" that opens nothing is a literal, an unknown escape stands for its
// character) into a syntax tree, the tree into an automaton program, and the
// program's simulation over a text.
#include "kvq/serial/detail/regex.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "kvq/serial/detail/json_schema_checks.hpp"

namespace kvq::serial::detail {
namespace regex_syntax {

using Range = Regex::Range;
using Op = Regex::Op;
using Assertion = Regex::Assertion;

// The last Unicode code point, which is where normalised stops a complement.
constexpr char32_t max_code_point = 0x10FFFF;
// Stands for "no upper bound" in a Repeat node. The number method caps what it reads at one less,
// so a written count is not mistaken for it.
constexpr std::uint32_t unbounded = std::numeric_limits<std::uint32_t>::max();
// Counted repetition copies its operand: a bound on the program keeps
// "(a{1000}){1000}" from growing without end.
constexpr std::size_t program_limit = 100'000;
// The parser recurses once per group, and the compiler recurses over the resulting tree, so this
// bounds the stack both use. The whole pattern is depth 0, so 255 nested groups parse and the
// 256th throws.
constexpr std::uint32_t nesting_limit = 256;

// ECMAScript's WhiteSpace and LineTerminator: what "\s" matches.
constexpr Range space_ranges[] = {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                                  {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                                  {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
constexpr Range digit_ranges[] = {{'0', '9'}};
constexpr Range word_ranges[] = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
// What "." does not match.
constexpr Range line_terminators[] = {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};

// ASCII only, and the same set as word_ranges, so that "\b" and "\w" agree on what a word
// character is. A change to one needs the same change to the other.
bool is_word(wchar_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Sorts and merges ranges, then complements them when `negate`.
std::vector<Range> normalised(std::vector<Range> in, bool negate) {
  // The merge below looks at the last merged range alone, which is enough only when the input
  // comes in order of lo.
  std::sort(in.begin(), in.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
  std::vector<Range> merged;
  for (const Range& r : in) {
    // The + 1 joins ranges that merely touch: a-c and d-f become a-f. The max keeps the wider end
    // when one range lies inside another, as with a-z followed by c-d.
    if (!merged.empty() && r.lo <= merged.back().hi + 1)
      merged.back().hi = std::max(merged.back().hi, r.hi);
    else
      merged.push_back(r);
  }
  if (!negate) return merged;
  std::vector<Range> out;
  char32_t next = 0;
  // Here next is the first code point not yet accounted for, and each gap before a range goes to
  // the output. For the digits, that gives 0 to 0x2F, and then 0x3A to max_code_point after the
  // loop.
  for (const Range& r : merged) {
    if (r.lo > next) out.push_back({next, r.lo - 1});
    next = r.hi + 1;
  }
  // When the last range already ends at max_code_point, next is one past it and nothing is left to
  // add. An empty input gives the whole span.
  if (next <= max_code_point) out.push_back({next, max_code_point});
  return out;
}

// The set is complemented by itself before it joins the others. So "[\D5]" is the non-digits plus
// 5, whereas the "^" of a class applies later, to the union, in class_node.
template <std::size_t N>
void append(std::vector<Range>& out, const Range (&set)[N], bool negate) {
  std::vector<Range> ranges = normalised({std::begin(set), std::end(set)}, negate);
  out.insert(out.end(), ranges.begin(), ranges.end());
}

// A node of the tree. The kind decides which fields count: value for Class and Assert, min and max
// for Repeat with its operand in kids[0], and kids in text order for Concat and Alt.
struct Syntax {
  enum Kind : std::uint8_t { Empty, Class, Assert, Concat, Alt, Repeat } kind = Empty;
  std::uint32_t value = 0;  // the class or the assertion
  std::uint32_t min = 0, max = 0;
  std::vector<Syntax> kids;
};

// Thrown by both the parser and the compiler to leave their recursion at once. Regex::compile
// catches it and returns the reason, so it does not reach the caller as an exception.
struct PatternError {
  std::string reason;
};

// Recursive descent over the pattern, with i_ as the one cursor. Character sets go straight into
// the caller's classes vector while parsing, and the tree keeps just their indices. The pattern is
// held as a view, so its text must outlive the parser.
class PatternParser {
 public:
  explicit PatternParser(std::wstring_view p, std::vector<Regex::CharClass>& classes) : p_(p), classes_(classes) {}

  Syntax pattern() {
    Syntax n = disjunction(0);
    // An alternative stops at the end, at "|" or at ")", and disjunction consumes each "|". Text
    // left over at the top level therefore starts with a ")" that no group opened.
    if (i_ < p_.size()) throw PatternError{"unmatched ')'"};
    return n;
  }

 private:
  bool at(wchar_t c) const { return i_ < p_.size() && p_[i_] == c; }
  bool eat(wchar_t c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }

  Syntax disjunction(std::uint32_t depth) {
    if (depth >= nesting_limit) throw PatternError{"groups nested too deeply"};
    Syntax alt{Syntax::Alt, 0, 0, 0, {}};
    alt.kids.push_back(alternative(depth));
    while (eat('|')) alt.kids.push_back(alternative(depth));
    // A lone alternative is returned without its Alt wrapper, so the compiler emits no branches
    // for it.
    return alt.kids.size() == 1 ? std::move(alt.kids[0]) : alt;
  }

  Syntax alternative(std::uint32_t depth) {
    // May stay without kids, as in "a|" or "()". The compiler then emits nothing for it, which
    // matches the empty text.
    Syntax seq{Syntax::Concat, 0, 0, 0, {}};
    while (i_ < p_.size() && !at('|') && !at(')')) seq.kids.push_back(term(depth));
    return seq;
  }

  Syntax term(std::uint32_t depth) {
    const wchar_t c = p_[i_];
    if (c == '^' || c == '$') {
      ++i_;
      return no_quantifier(assertion(c == '^' ? Assertion::Begin : Assertion::End));
    }
    // Has to come before atom, where a backslash would be taken as a character escape and the
    // assertion would be lost.
    if (c == '\\' && i_ + 1 < p_.size() && (p_[i_ + 1] == 'b' || p_[i_ + 1] == 'B')) {
      i_ += 2;
      return no_quantifier(assertion(p_[i_ - 1] == 'b' ? Assertion::WordBoundary : Assertion::NotWordBoundary));
    }
    Syntax a = atom(depth);
    std::uint32_t min = 0, max = 0;
    if (!quantifier(min, max)) return a;
    eat('?');  // lazy or greedy: the same texts match
    if (i_ < p_.size() && (at('*') || at('+') || at('?') || bounds_ahead())) throw PatternError{"nothing to repeat"};
    Syntax r{Syntax::Repeat, 0, min, max, {}};
    r.kids.push_back(std::move(a));
    return r;
  }

  // Assertions consume nothing and may not be repeated here, so "^*" and "\b{2}" are refused. A
  // "{" that forms no bound passes, and is read as a literal by the next term.
  Syntax no_quantifier(Syntax n) {
    if (at('*') || at('+') || at('?') || bounds_ahead()) throw PatternError{"nothing to repeat"};
    return n;
  }

  static Syntax assertion(Assertion a) { return Syntax{Syntax::Assert, static_cast<std::uint32_t>(a), 0, 0, {}}; }

  Syntax atom(std::uint32_t depth) {
    const wchar_t c = p_[i_];
    switch (c) {
      case '*':
      case '+':
      case '?': throw PatternError{"nothing to repeat"};
      case '{':
        if (bounds_ahead()) throw PatternError{"nothing to repeat"};
        ++i_;
        return literal(c);
      case '.': {
        ++i_;
        std::vector<Range> r;
        append(r, line_terminators, true);
        return class_node(std::move(r), false);
      }
      case '(': return group(depth);
      case '[': return char_class();
      case '\\': return escape();
      // Also takes "]" and "}" as themselves. A ")" or "|" does not get here, because alternative
      // stops before them.
      default: ++i_; return literal(c);
    }
  }

  Syntax group(std::uint32_t depth) {
    ++i_;
    if (eat('?')) {
      // Has to be tested before eat('<'), otherwise "(?<=a)" would be read as the start of a group
      // name.
      if (at('=') || at('!') || (at('<') && i_ + 1 < p_.size() && (p_[i_ + 1] == '=' || p_[i_ + 1] == '!')))
        throw PatternError{"look-around assertions are not supported"};
      if (eat('<')) {
        // A named group: the name only labels it.
        while (i_ < p_.size() && p_[i_] != '>') ++i_;
        if (!eat('>')) throw PatternError{"unterminated group name"};
      } else if (!eat(':')) {
        throw PatternError{"invalid group"};
      }
    }
    Syntax inner = disjunction(depth + 1);
    if (!eat(')')) throw PatternError{"missing ')'"};
    // The tree of the contents is returned as it is: no node marks the group, since a search
    // answers only yes or no and records no captures.
    return inner;
  }

  // At "{": whether a bound follows ("{n}", "{n,}" or "{n,m}"), without moving.
  bool bounds_ahead() const {
    std::size_t j = i_;
    if (j >= p_.size() || p_[j] != '{') return false;
    ++j;
    const std::size_t first = j;
    while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') ++j;
    // At least one digit must follow the brace, so "{,5}" is literal text.
    if (j == first) return false;
    if (j < p_.size() && p_[j] == ',') {
      ++j;
      while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') ++j;
    }
    return j < p_.size() && p_[j] == '}';
  }

  std::uint32_t number() {
    std::uint64_t n = 0;
    while (i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '9') {
      // Saturates instead of wrapping. As n stays below 2^32, n * 10 + 9 fits in 64 bits, and the
      // cast to 32 bits below loses nothing.
      n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(p_[i_] - '0'), unbounded - 1);
      ++i_;
    }
    return static_cast<std::uint32_t>(n);
  }

  // Leaves the cursor and both bounds alone when no quantifier comes next.
  bool quantifier(std::uint32_t& min, std::uint32_t& max) {
    if (eat('*')) return min = 0, max = unbounded, true;
    if (eat('+')) return min = 1, max = unbounded, true;
    if (eat('?')) return min = 0, max = 1, true;
    if (!bounds_ahead()) return false;
    ++i_;
    // The shape was checked by bounds_ahead, so digits are known to follow and the closing brace
    // can be skipped unchecked. "{3}" gives 3 and 3, "{3,}" gives 3 and unbounded, "{3,5}" gives 3
    // and 5.
    min = max = number();
    if (eat(',')) max = at('}') ? unbounded : number();
    ++i_;  // "}"
    if (max < min) throw PatternError{"numbers out of order in {} quantifier"};
    return true;
  }

  Syntax literal(char32_t c) { return class_node({{c, c}}, false); }

  // Stores a character set and returns a node with its index. ASCII members are also set as bits
  // for a quick lookup: "a" is 97, so bit 33 of word 1. The ranges must be normalised, because
  // contains does a binary search over them.
  Syntax class_node(std::vector<Range> ranges, bool negate) {
    Regex::CharClass cls;
    cls.ranges = normalised(std::move(ranges), negate);
    for (const Range& r : cls.ranges)
      for (char32_t c = r.lo; c <= r.hi && c < 128; ++c) cls.ascii[c / 64] |= std::uint64_t{1} << (c % 64);
    classes_.push_back(std::move(cls));
    return Syntax{Syntax::Class, static_cast<std::uint32_t>(classes_.size() - 1), 0, 0, {}};
  }

  // A class escape ("\d", "\W", ...) into `out`; false for another escape.
  bool class_escape(wchar_t c, std::vector<Range>& out) {
    switch (c) {
      case 'd': append(out, digit_ranges, false); return true;
      case 'D': append(out, digit_ranges, true); return true;
      case 'w': append(out, word_ranges, false); return true;
      case 'W': append(out, word_ranges, true); return true;
      case 's': append(out, space_ranges, false); return true;
      case 'S': append(out, space_ranges, true); return true;
      default: return false;
    }
  }

  // `n` hex digits at i_, or nothing (the escape is then its letter alone).
  bool hex(std::size_t n, char32_t& out) {
    // The cursor moves only once all the digits are valid. "\x41" gives 4 * 16 + 1 = 65, while
    // "\x4" leaves the cursor after the "x", so the 4 is read as a character of its own.
    if (i_ + n > p_.size()) return false;
    char32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const wchar_t h = p_[i_ + k];
      const int d = (h >= '0' && h <= '9')   ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<char32_t>(d);
    }
    i_ += n;
    out = v;
    return true;
  }

  // After "\": the character a character escape stands for (i_ past it).
  char32_t character_escape(bool in_class) {
    const wchar_t c = p_[i_++];
    switch (c) {
      case 't': return 0x09;
      case 'n': return 0x0A;
      case 'v': return 0x0B;
      case 'f': return 0x0C;
      case 'r': return 0x0D;
      case 'c':
        // Setting bit 0x20 folds upper case onto lower case. The remainder by 32 is the control
        // code: "\cA" and "\ca" both give 1.
        if (i_ < p_.size() && ((p_[i_] | 0x20) >= 'a' && (p_[i_] | 0x20) <= 'z'))
          return static_cast<char32_t>(p_[i_++] % 32);
        --i_;  // "\c" without a letter is a backslash, and the "c" is read again
        return '\\';
      case '0':
        if (i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '9') throw PatternError{"back-references are not supported"};
        return 0;
      case 'x': {
        char32_t v;
        return hex(2, v) ? v : U'x';
      }
      case 'u': {
        char32_t hi;
        if (!hex(4, hi)) return U'u';
        // A surrogate pair written as two escapes is one code point.
        if (hi >= 0xD800 && hi <= 0xDBFF && i_ + 1 < p_.size() && p_[i_] == '\\' && p_[i_ + 1] == 'u') {
          const std::size_t back = i_;
          i_ += 2;
          char32_t lo;
          if (hex(4, lo) && lo >= 0xDC00 && lo <= 0xDFFF) return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
          // What followed was no low surrogate, so the cursor returns to the second backslash and
          // that escape is read by itself.
          i_ = back;
        }
        return hi;
      }
      case 'b':
        // Backspace inside brackets. Outside them, term has already taken "\b" as an assertion.
        if (in_class) return 0x08;
        return c;
      case 'k':
        if (at('<')) throw PatternError{"back-references are not supported"};
        return c;
      case 'p':
      case 'P':
        // Whoever writes "\p{" means a Unicode property, never the text "p{".
        if (at('{')) throw PatternError{"Unicode property escapes are not supported"};
        return c;
      default:
        if (c >= '1' && c <= '9') throw PatternError{"back-references are not supported"};
        return static_cast<char32_t>(c);  // an identity escape
    }
  }

  Syntax escape() {
    ++i_;
    if (i_ >= p_.size()) throw PatternError{"\\ at end of pattern"};
    std::vector<Range> set;
    // Class escapes are tried first: character_escape would otherwise return the "d" of "\d" as a
    // plain letter.
    if (class_escape(p_[i_], set)) {
      ++i_;
      return class_node(std::move(set), false);
    }
    return literal(character_escape(false));
  }

  // One class atom: a character (returned) or a class escape (into `set`, and nothing returned).
  std::optional<char32_t> class_atom(std::vector<Range>& set) {
    const wchar_t c = p_[i_++];
    if (c != '\\') return static_cast<char32_t>(c);
    if (i_ >= p_.size()) throw PatternError{"\\ at end of pattern"};
    if (class_escape(p_[i_], set)) {
      ++i_;
      return std::nullopt;
    }
    if (p_[i_] == '-') {
      ++i_;
      return U'-';
    }
    return character_escape(true);
  }

  Syntax char_class() {
    ++i_;
    const bool negate = eat('^');
    std::vector<Range> set;
    // A "]" right after the opening closes the class. So "[]" has an empty set and matches no
    // character, and "[^]" complements it and matches every one.
    while (!at(']')) {
      if (i_ >= p_.size()) throw PatternError{"missing ']'"};
      const auto lo = class_atom(set);
      // A "-" that is last in the class makes no range. It stays unread here, and the next round
      // takes it as an ordinary character, so "[a-]" holds "a" and "-".
      if (!at('-') || i_ + 1 >= p_.size() || p_[i_ + 1] == ']') {
        if (lo) set.push_back({*lo, *lo});
        continue;
      }
      ++i_;  // "-"
      const auto hi = class_atom(set);
      if (!lo || !hi) {
        // A class escape at either end: the "-" is a character of its own.
        if (lo) set.push_back({*lo, *lo});
        if (hi) set.push_back({*hi, *hi});
        set.push_back({U'-', U'-'});
        continue;
      }
      if (*hi < *lo) throw PatternError{"range out of order in character class"};
      set.push_back({*lo, *hi});
    }
    ++i_;
    return class_node(std::move(set), negate);
  }

  std::wstring_view p_;
  std::size_t i_ = 0;
  std::vector<Regex::CharClass>& classes_;
};

}  // namespace regex_syntax

// Lays the tree out as a flat program. Char and Assert go on to the next instruction, Jump goes to
// x, and Split goes to both x and y. Targets not known yet are pushed as 0 and filled in once the
// code after them has its place.
class RegexCompiler {
  using Syntax = regex_syntax::Syntax;
  using Op = Regex::Op;

 public:
  explicit RegexCompiler(Regex& re) : program_(re.program_) {}

  // The code for a node starts at here() on entry and, when matched, runs off its own end into
  // whatever is emitted next. Concat needs no joining instructions for that reason.
  void emit(const Syntax& n) {
    switch (n.kind) {
      case Syntax::Empty: return;
      case Syntax::Class: push({Op::Char, n.value, 0}); return;
      case Syntax::Assert: push({Op::Assert, n.value, 0}); return;
      case Syntax::Concat:
        for (const Syntax& k : n.kids) emit(k);
        return;
      case Syntax::Alt: {
        std::vector<std::size_t> jumps;
        // "a|b" becomes 0: Split 1, 3; 1: Char a; 2: Jump 4; 3: Char b, with 4 being whatever
        // follows. The last alternative needs neither a Split nor a Jump.
        for (std::size_t k = 0; k + 1 < n.kids.size(); ++k) {
          const std::size_t split = push({Op::Split, here() + 1, 0});
          emit(n.kids[k]);
          jumps.push_back(push({Op::Jump, 0, 0}));
          program_[split].y = here();
        }
        emit(n.kids.back());
        for (std::size_t j : jumps) program_[j].x = here();
        return;
      }
      case Syntax::Repeat: {
        // The required copies come first, one after another. "a+" is thus one copy of "a" followed
        // by the loop of "a*".
        for (std::uint32_t k = 0; k < n.min; ++k) emit(n.kids[0]);
        if (n.max == regex_syntax::unbounded) {
          // The loop's Split enters the operand or leaves, and the Jump returns to it. An operand
          // that can match nothing, as in "(a*)*", makes a cycle that consumes no text, which
          // StateSet cuts in the search.
          const std::size_t loop = push({Op::Split, here() + 1, 0});
          emit(n.kids[0]);
          push({Op::Jump, static_cast<std::uint32_t>(loop), 0});
          program_[loop].y = here();
          return;
        }
        std::vector<std::size_t> skips;
        // Each optional copy sits behind a Split that leaves for the common end. "a{2,4}" is two
        // plain copies, then two guarded ones: Split 3, 6 at 2 and Split 5, 6 at 4.
        for (std::uint32_t k = n.min; k < n.max; ++k) {
          skips.push_back(push({Op::Split, here() + 1, 0}));
          emit(n.kids[0]);
        }
        for (std::size_t s : skips) program_[s].y = here();
        return;
      }
    }
  }

  // Must follow the emit of the whole tree: the code runs off its end, so without a Match there
  // the search would step past the program.
  void finish() { push({Op::Match, 0, 0}); }

 private:
  std::uint32_t here() const { return static_cast<std::uint32_t>(program_.size()); }
  std::size_t push(Regex::Inst inst) {
    if (program_.size() >= regex_syntax::program_limit) throw regex_syntax::PatternError{"pattern too large"};
    program_.push_back(inst);
    return program_.size() - 1;
  }

  std::vector<Regex::Inst>& program_;
};

// ASCII is answered from the bitmap. For the rest, upper_bound finds the first range starting
// after c, so only the range before it can hold c. This relies on sorted ranges that do not
// overlap.
bool Regex::CharClass::contains(char32_t c) const {
  if (c < 128) return (ascii[c / 64] >> (c % 64)) & 1;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t v, const Range& r) { return v < r.lo; });
  return it != ranges.begin() && c <= std::prev(it)->hi;
}

// The parser fills classes_ and the compiler fills program_, whose Char instructions index
// classes_. A pattern that fails in either step yields the reason and no Regex.
std::expected<Regex, std::string> Regex::compile(std::string_view utf8_pattern) {
  std::wstring pattern;
  widen(utf8_pattern, pattern);
  Regex re;
  using regex_syntax::PatternError;
  try {
    regex_syntax::PatternParser parser(pattern, re.classes_);
    const regex_syntax::Syntax tree = parser.pattern();
    RegexCompiler compiler(re);
    compiler.emit(tree);
    compiler.finish();
  } catch (const PatternError& f) {
    return std::unexpected(f.reason);
  }
  return re;
}

namespace regex_syntax {

// The states reached at one place in the text, each once, in a sparse set.
class StateSet {
 public:
  // Takes the number of instructions, and the states inserted must be below it. As each state is
  // held once, the reserved space suffices.
  explicit StateSet(std::size_t n) : sparse_(n), dense_() { dense_.reserve(n); }
  bool insert(std::uint32_t s) {
    // An entry of sparse_ counts only if dense_ confirms it. That lets clear empty dense_ alone: a
    // leftover sparse_[5] = 2 points past the end of an empty dense_, or at another state.
    if (sparse_[s] < dense_.size() && dense_[sparse_[s]] == s) return false;
    sparse_[s] = static_cast<std::uint32_t>(dense_.size());
    dense_.push_back(s);
    return true;
  }
  void clear() { dense_.clear(); }
  const std::vector<std::uint32_t>& states() const { return dense_; }

 private:
  std::vector<std::uint32_t> sparse_;
  std::vector<std::uint32_t> dense_;
};

// Begin and End mean the ends of the whole text, not of a line. Beyond either end counts as no
// word character, so a word at the very start has a boundary before it.
bool holds(Assertion a, std::wstring_view text, std::size_t at) {
  switch (a) {
    case Assertion::Begin: return at == 0;
    case Assertion::End: return at == text.size();
    case Assertion::WordBoundary:
    case Assertion::NotWordBoundary: {
      const bool before = at > 0 && is_word(text[at - 1]);
      const bool after = at < text.size() && is_word(text[at]);
      return (before != after) == (a == Assertion::WordBoundary);
    }
  }
  return false;
}

}  // namespace regex_syntax

// Follows every possible match at once instead of backtracking: now holds the states reached at
// the current place, next those after one more character. Each instruction enters a set at most
// once per place, so the work grows with text length times program size.
bool Regex::search(std::wstring_view text) const {
  using regex_syntax::StateSet;
  StateSet now(program_.size()), next(program_.size());
  std::vector<std::uint32_t> pending;
  // Follows the moves that consume nothing from `start`; true once the match is reached.
  auto reach = [&](StateSet& set, std::uint32_t start, std::size_t at) {
    pending.push_back(start);
    while (!pending.empty()) {
      const std::uint32_t s = pending.back();
      pending.pop_back();
      // A state already in the set has had its moves followed at this place, so it is dropped.
      // This is also what ends cycles that consume nothing.
      if (!set.insert(s)) continue;
      const Inst& inst = program_[s];
      switch (inst.op) {
        case Op::Match: pending.clear(); return true;
        case Op::Jump: pending.push_back(inst.x); break;
        case Op::Split:
          pending.push_back(inst.y);
          pending.push_back(inst.x);
          break;
        case Op::Assert:
          if (regex_syntax::holds(static_cast<Assertion>(inst.x), text, at)) pending.push_back(s + 1);
          break;
        case Op::Char: break;
      }
    }
    return false;
  };
  for (std::size_t at = 0;; ++at) {
    // Starting afresh at each place, on top of the states carried over, lets a match begin
    // anywhere without a second pass. It comes before the end test so that "$" and empty matches
    // are tried at the end, and on an empty text.
    if (reach(now, 0, at)) return true;  // an attempt that starts here
    if (at == text.size()) return false;
    const auto c = static_cast<char32_t>(text[at]);
    // After the swap, this still holds the states of an earlier place.
    next.clear();
    for (std::uint32_t s : now.states()) {
      const Inst& inst = program_[s];
      if (inst.op == Op::Char && classes_[inst.x].contains(c) && reach(next, s + 1, at + 1)) return true;
    }
    std::swap(now, next);
  }
}

}  // namespace kvq::serial::detail
