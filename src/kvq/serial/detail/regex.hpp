#pragma once
// ECMAScript regular expressions, as JSON schemas write them, matched in time
// linear in the text. The pattern becomes an automaton whose states are all
// followed at once, character by character, so nothing is ever tried twice; a
// search anywhere in the text is the same single pass, with a fresh attempt
// joining the states at every character. Back-references and look-around,
// which such an automaton cannot follow, are refused when the pattern is
// compiled, and so are Unicode property escapes ("\p{...}", "\P{...}"), which
// it does not know. Characters are code points; "\s" is ECMAScript's Unicode
// white space.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::serial::detail {

class Regex {
 public:
  // The reason, when the pattern is malformed or needs what is refused.
  static std::expected<Regex, std::string> compile(std::string_view utf8_pattern);

  // Whether the pattern matches anywhere in `text` (code points).
  bool search(std::wstring_view text) const;

  struct Range {
    char32_t lo, hi;  // inclusive
  };
  struct CharClass {
    std::vector<Range> ranges;  // sorted, disjoint
    std::uint64_t ascii[2] = {0, 0};
    bool contains(char32_t c) const;
  };
  enum class Op : std::uint8_t { Char, Split, Jump, Assert, Match };
  enum class Assertion : std::uint32_t { Begin, End, WordBoundary, NotWordBoundary };
  // Char: x is the class; Split: x and y are the two ways on; Jump: x; Assert: x.
  struct Inst {
    Op op;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
  };

 private:
  friend class RegexCompiler;
  std::vector<Inst> program_;
  std::vector<CharClass> classes_;
};

}  // namespace kvq::serial::detail
