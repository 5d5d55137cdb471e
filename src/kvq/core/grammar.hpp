#pragma once
// A small toolkit for hand-written parsing-expression grammars: ordered choice by
// saving and restoring the position, silent rules that report only their own
// label, and the furthest failure with the set of labels expected there. Columns
// are counted in Unicode scalars.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace kvq::core {

struct TextLocation {
  std::size_t line = 1;           // from 1
  std::size_t column = 1;         // from 1, in characters
  std::size_t offset = 0;         // bytes
  std::string to_string() const;  // "line:column"
  friend bool operator==(const TextLocation&, const TextLocation&) = default;
};

TextLocation locate(std::string_view input, std::size_t offset);

struct GrammarError {
  TextLocation location;
  std::set<std::string> expected;  // iterated in byte order
  // "error at L:C: expected X", "... expected one of X, Y", or "<unreported>".
  std::string to_string() const;
  friend bool operator==(const GrammarError&, const GrammarError&) = default;
};

class GrammarParser {
 public:
  explicit GrammarParser(std::string_view input) : input_(input) {}

  std::string_view input() const noexcept { return input_; }
  std::size_t pos() const noexcept { return pos_; }
  void reset(std::size_t pos) noexcept { pos_ = pos; }
  bool at_end() const noexcept { return pos_ >= input_.size(); }
  char peek() const noexcept { return at_end() ? '\0' : input_[pos_]; }
  std::string_view slice(std::size_t from) const noexcept { return input_.substr(from, pos_ - from); }

  // Consumes `text` or reports it, in double quotes, as expected here.
  bool literal(std::string_view text);
  // Consumes `text` or reports `label` (a silent rule around one token).
  bool token(std::string_view text, std::string_view label);
  // Consumes one byte satisfying `pred` or reports `label`.
  template <class Pred>
  bool byte_if(Pred pred, std::string_view label) {
    if (!at_end() && pred(input_[pos_])) {
      ++pos_;
      return true;
    }
    expected(label);
    return false;
  }
  // Records a failure with `label` at `at` (the current position by default),
  // unless inside a silent rule.
  void expected(std::string_view label, std::size_t at);
  void expected(std::string_view label) { expected(label, pos_); }

  // While alive, failures are not reported: the rule reports its own label.
  class Silent {
   public:
    explicit Silent(GrammarParser& p) : p_(p) { ++p_.silent_; }
    ~Silent() { --p_.silent_; }
    Silent(const Silent&) = delete;
    Silent& operator=(const Silent&) = delete;

   private:
    GrammarParser& p_;
  };

  // After an entry rule succeeded: true when all input was consumed, otherwise
  // reports "EOF" at the stop position.
  bool finish();
  GrammarError error() const;

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
  int silent_ = 0;
  std::size_t furthest_ = 0;
  bool any_failure_ = false;
  std::set<std::string, std::less<>> labels_;  // looked up without building a string
};

}  // namespace kvq::core
