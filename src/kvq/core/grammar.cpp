#include "kvq/core/grammar.hpp"

#include <fmt/format.h>

namespace kvq::core {

std::string TextLocation::to_string() const { return fmt::format("{}:{}", line, column); }

TextLocation locate(std::string_view input, std::size_t offset) {
  TextLocation loc;
  loc.offset = offset;
  for (std::size_t i = 0; i < offset && i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (byte == '\n') {
      ++loc.line;
      loc.column = 1;
    } else if ((byte & 0xC0) != 0x80) {  // not a UTF-8 continuation byte
      ++loc.column;
    }
  }
  return loc;
}

std::string GrammarError::to_string() const {
  std::string labels;
  if (expected.empty()) {
    labels = "<unreported>";
  } else if (expected.size() == 1) {
    labels = *expected.begin();
  } else {
    labels = "one of ";
    bool first = true;
    for (const std::string& l : expected) {
      if (!first) labels += ", ";
      labels += l;
      first = false;
    }
  }
  return fmt::format("error at {}: expected {}", location.to_string(), labels);
}

bool GrammarParser::literal(std::string_view text) {
  if (input_.substr(pos_).starts_with(text)) {
    pos_ += text.size();
    return true;
  }
  // The quoted label is built only when it can still be reported.
  if (silent_ == 0 && (!any_failure_ || pos_ >= furthest_)) expected(fmt::format("\"{}\"", text));
  return false;
}

bool GrammarParser::token(std::string_view text, std::string_view label) {
  if (input_.substr(pos_).starts_with(text)) {
    pos_ += text.size();
    return true;
  }
  expected(label);
  return false;
}

// A single pass that keeps only the labels of the furthest failure gives the
// same position and set as re-running the grammar to collect them.
void GrammarParser::expected(std::string_view label, std::size_t at) {
  if (silent_ > 0) return;
  if (!any_failure_ || at > furthest_) {
    furthest_ = at;
    labels_.clear();
    any_failure_ = true;
  }
  if (at == furthest_ && labels_.find(label) == labels_.end()) labels_.emplace(label);
}

bool GrammarParser::finish() {
  if (at_end()) return true;
  expected("EOF");
  return false;
}

GrammarError GrammarParser::error() const {
  return GrammarError{locate(input_, furthest_), std::set<std::string>(labels_.begin(), labels_.end())};
}

}  // namespace kvq::core
