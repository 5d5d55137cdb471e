// YAML text to Value through yaml-cpp. Plain scalars are resolved here (yaml-cpp
// leaves them as text); quoted or explicitly tagged scalars stay text.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "kvq/serial/detail/leftovers.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "kvq/serial/nesting_limit.hpp"
#include "kvq/serial/utf8.hpp"
#include "kvq/serial/yaml.hpp"

namespace kvq::serial {
namespace {

// Opening a collection at this depth fails, as in the other readers.
constexpr std::uint32_t depth_limit = kNestingLimit;

Position position_of(const YAML::Mark& m) {
  if (m.line < 0) return {};
  return {static_cast<std::uint32_t>(m.line + 1), static_cast<std::uint32_t>(m.column + 1),
          static_cast<std::uint64_t>(m.pos)};
}

bool digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    if (d >= base) return false;
  }
  return true;
}

// Integer in base `base` with its sign; nullopt when it does not fit 128 bits.
std::optional<Value> integer(std::string_view s, bool negative, int base) {
  u128 v = 0;
  constexpr u128 max = ~static_cast<u128>(0);
  for (char c : s) {
    unsigned d = static_cast<unsigned>((c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10);
    if (v > (max - d) / static_cast<unsigned>(base)) return std::nullopt;
    v = v * static_cast<unsigned>(base) + d;
  }
  if (!negative) return Value::uint(v);
  if (v > (static_cast<u128>(1) << 127)) return std::nullopt;
  if (v == 0) return Value::uint(0);
  return Value::integer(static_cast<i128>(0 - v));
}

bool is_float_syntax(std::string_view s) {
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

Value plain_scalar(const std::string& text) {
  std::string_view s = text;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value::null();
  if (s == "true" || s == "True" || s == "TRUE") return Value::boolean(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value::boolean(false);
  bool negative = s[0] == '-';
  std::string_view body = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
  if (body.starts_with("0x") && digits(body.substr(2), 16))
    if (auto v = integer(body.substr(2), negative, 16)) return *v;
  if (body.starts_with("0o") && digits(body.substr(2), 8))
    if (auto v = integer(body.substr(2), negative, 8)) return *v;
  if (digits(body, 10))
    if (auto v = integer(body, negative, 10)) return *v;
  // Infinities and NaN have no place in the documents: they read as null.
  if (body == ".inf" || body == ".Inf" || body == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN")
    return Value::null();
  if (is_float_syntax(s)) {
    double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d)) return Value::null();
    return Value::floating(d);
  }
  return Value::text(text);
}

// Thrown out of the event callbacks, which cannot return an error.
struct Refused {
  Error error;
};

// Whether the line from `at` on (an implicit key's start) holds the ":" that makes
// it a key: one followed by white space or the end, or right after a quoted key.
bool has_key_indicator(std::string_view text, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < text.size() && text[i] != '\n'; ++i) {
    const char c = text[i];
    if (quote) {
      if (quote == '"' && c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (i == at && (c == '"' || c == '\'')) {
      quote = c;
      continue;
    }
    if (c == '#' && i > at && (text[i - 1] == ' ' || text[i - 1] == '\t')) return false;
    if (c != ':') continue;
    if (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\r' || text[i + 1] == '\n')
      return true;
    if (i > at && (text[i - 1] == '"' || text[i - 1] == '\'')) return true;
  }
  return false;
}

// Collects the events of one document: counts each collection's members,
// replaces aliases by copies of what they name, and bounds nesting and the
// bytes a document may expand to (aliases can repeat a subtree many times).
class EventCollector : public YAML::EventHandler {
 public:
  explicit EventCollector(std::string_view text)
      : text_(text), budget_(std::max<std::size_t>(std::size_t{8} << 20, 64 * text.size())) {}

  std::vector<YamlEvent> events;

  // Whether the document began at a "..." marker: the parser then reports an
  // empty document where the text has none.
  bool only_end_marker() const {
    return text_.substr(start_).starts_with("...") &&
           (start_ + 3 == text_.size() ||
            std::string_view(" \t\r\n").find(text_[start_ + 3]) != std::string_view::npos);
  }
  void clear() { events.clear(); }

  void OnDocumentStart(const YAML::Mark& mark) override {
    start_ = std::min(static_cast<std::size_t>(std::max(mark.pos, 0)), text_.size());
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const Position at = position_of(mark);
    // The parser gives a block mapping's stray last line ("x" alone) a null value
    // at the key's own place, as it does for "x:"; only the text tells them apart.
    if (!open_.empty() && block_map_.back() && events[open_.back()].count % 2 == 1 &&
        at.offset == key_marks_.back().offset && !has_key_indicator(text_, at.offset))
      throw Refused{Error(YAML::ErrorMsg::END_OF_MAP, at)};
    add({YamlEvent::Null, false, 0, at, {}}, anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) throw Refused{Error("unknown anchor", position_of(mark))};
    count_member(position_of(mark));
    const auto [first, last] = it->second;
    for (std::size_t i = first; i < last; ++i) {
      charge(events[i]);
      events.push_back(events[i]);
    }
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    // yaml-cpp guesses UTF-16/32 from leading bytes and may then decode to
    // bytes that are not UTF-8; such text is refused like invalid input.
    if (auto bad = utf8_error(value)) throw Refused{Error(*bad, position_of(mark))};
    add({YamlEvent::Scalar, tag == "?", 0, position_of(mark), value}, anchor);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    start({YamlEvent::SeqStart, false, 0, position_of(mark), {}}, anchor, false);
  }
  void OnSequenceEnd() override { end(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    start({YamlEvent::MapStart, false, 0, position_of(mark), {}}, anchor, style == YAML::EmitterStyle::Block);
  }
  void OnMapEnd() override { end(); }

 private:
  void charge(const YamlEvent& e) {
    const std::size_t cost = sizeof(YamlEvent) + e.text.size();
    if (cost > budget_) throw Refused{Error("repetition limit exceeded", e.mark)};
    budget_ -= cost;
  }
  void count_member(const Position& at) {
    if (open_.empty()) return;
    std::uint32_t& count = events[open_.back()].count;
    if (count % 2 == 0) key_marks_.back() = at;  // a map's key (a sequence never reads it)
    ++count;
  }
  void add(YamlEvent e, YAML::anchor_t anchor) {
    charge(e);
    count_member(e.mark);
    events.push_back(std::move(e));
    if (anchor) anchors_[anchor] = {events.size() - 1, events.size()};
  }
  void start(YamlEvent e, YAML::anchor_t anchor, bool block_map) {
    // Opening a collection at this depth fails, as in the JSON reader.
    if (open_.size() + 1 >= depth_limit) throw Refused{Error("recursion limit exceeded", e.mark)};
    charge(e);
    count_member(e.mark);
    open_.push_back(events.size());
    block_map_.push_back(block_map);
    key_marks_.emplace_back();
    anchored_.push_back(anchor);
    events.push_back(std::move(e));
  }
  void end() {
    const std::size_t first = open_.back();
    open_.pop_back();
    block_map_.pop_back();
    key_marks_.pop_back();
    YamlEvent& opening = events[first];
    if (opening.kind == YamlEvent::MapStart) opening.count /= 2;
    YamlEvent close{YamlEvent::End, false, 0, opening.mark, {}};
    charge(close);
    events.push_back(std::move(close));
    if (anchored_.back()) anchors_[anchored_.back()] = {first, events.size()};
    anchored_.pop_back();
  }

  std::string_view text_;
  std::size_t start_ = 0;  // where the document began
  std::size_t budget_;
  std::vector<std::size_t> open_;                                          // event indices of the open collections
  std::vector<bool> block_map_;                                            // which of them are block mappings
  std::vector<Position> key_marks_;                                        // where their current key began
  std::vector<YAML::anchor_t> anchored_;                                   // their anchors (0: none)
  std::map<YAML::anchor_t, std::pair<std::size_t, std::size_t>> anchors_;  // event ranges
};

// Counts documents without building them.
class DocumentCounter : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// A scalar event as a value: plain ones resolved, or kept as text.
Value scalar_value(const YamlEvent& e, bool as_text) {
  Value v = e.kind == YamlEvent::Null ? Value::null()
            : (e.plain && !as_text)   ? plain_scalar(e.text)
                                      : Value::text(e.text);
  v.origin = Format::Yaml;
  return v;
}

// yaml-cpp's messages that carry document text as it is: the character after a
// backslash that starts no escape (maybe a control character), and the argument of a
// `%YAML` directive that is no version (any length, controls included). That text is
// shown as errors show an outside text without quotes: escaped and cut.
std::string parser_message(const YAML::Exception& e) {
  for (const std::string_view prefix : {YAML::ErrorMsg::INVALID_ESCAPE, YAML::ErrorMsg::YAML_VERSION}) {
    if (e.msg.starts_with(prefix))
      return std::string(prefix) + truncate_for_message(std::string_view(e.msg).substr(prefix.size()), Secrets::none());
  }
  return e.msg;
}

}  // namespace

std::expected<std::vector<YamlEvent>, Error> read_yaml_events(std::string_view text) {
  // YAML text is Unicode; bytes that are not UTF-8 would reach texts unchecked.
  if (auto bad = utf8_error(text)) return std::unexpected(Error(*bad));
  const std::string owned(text);
  try {
    std::istringstream in(owned);
    YAML::Parser parser(in);
    EventCollector collector(owned);
    bool found = parser.HandleNextDocument(collector);
    // A "..." with no document before it ends none.
    while (found && collector.only_end_marker()) {
      collector.clear();
      found = parser.HandleNextDocument(collector);
    }
    if (!found) return std::unexpected(Error("EOF while parsing a value"));
    // Some malformed input makes yaml-cpp report documents without end, so no
    // more than one further document is ever asked for.
    DocumentCounter counter;
    if (parser.HandleNextDocument(counter))
      return std::unexpected(Error("deserializing from YAML containing more than one document is not supported"));
    if (collector.events.empty()) collector.events.push_back({YamlEvent::Null, false, 0, {}, {}});
    return std::move(collector.events);
  } catch (const Refused& r) {
    return std::unexpected(r.error);
  } catch (const YAML::Exception& e) {
    return std::unexpected(Error(parser_message(e), position_of(e.mark)));
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

YamlReader::YamlReader(const std::vector<YamlEvent>& events) : Reader(Format::Yaml), events_(&events) {}

std::expected<Next, Error> YamlReader::peek() {
  const YamlEvent& e = at();
  switch (e.kind) {
    case YamlEvent::Null: return Next::Null;
    case YamlEvent::Scalar: return e.plain ? next_of(plain_scalar(e.text)) : Next::Text;
    case YamlEvent::SeqStart: return Next::Seq;
    case YamlEvent::MapStart: return Next::Map;
    case YamlEvent::End: break;
  }
  return std::unexpected(Error("EOF while parsing a value", e.mark));
}

std::expected<const Value*, Error> YamlReader::take_scalar(bool as_text) {
  const YamlEvent& e = at();
  if (e.kind == YamlEvent::SeqStart || e.kind == YamlEvent::MapStart) {
    // Judged where it starts, and left in place.
    current_ = e.kind == YamlEvent::SeqStart ? Value::array() : Value::map();
    current_.origin = Format::Yaml;
    cx_.set_place(e.mark);
    return &current_;
  }
  if (e.kind == YamlEvent::End) return std::unexpected(Error("EOF while parsing a value", e.mark));
  current_ = scalar_value(e, as_text);
  last_ = e.mark;
  cx_.set_place(e.mark);
  ++i_;
  return &current_;
}

Error YamlReader::placed(Error e, Position mark) const {
  if (e.position() || mark.line == 0) return e;
  return e.with_position(mark);
}

std::expected<const Value*, Error> YamlReader::scalar() { return take_scalar(false); }
std::expected<const Value*, Error> YamlReader::text_scalar() { return take_scalar(true); }

std::expected<Opened, Error> YamlReader::open() {
  const YamlEvent& e = at();
  last_ = e.mark;
  frames_.push_back(i_);
  ++i_;
  return Opened{e.count};
}

std::expected<bool, Error> YamlReader::next() { return at().kind != YamlEvent::End; }

std::expected<void, Error> YamlReader::close() {
  last_ = at().mark;
  ++i_;
  frames_.pop_back();
  return {};
}

std::expected<void, Error> YamlReader::close_fixed(std::size_t wanted) {
  if (at().kind != YamlEvent::End) {
    const YamlEvent& opening = (*events_)[frames_.back()];
    return std::unexpected(placed(detail::leftover_elements(Format::Yaml, opening.count, wanted), opening.mark));
  }
  return close();
}

std::expected<void, Error> YamlReader::close_single() { return close(); }

Value YamlReader::build(std::size_t& i) const {
  const YamlEvent& e = (*events_)[i++];
  if (e.kind != YamlEvent::SeqStart && e.kind != YamlEvent::MapStart) return scalar_value(e, false);
  Value out = e.kind == YamlEvent::SeqStart ? Value::array() : Value::map();
  out.reserve(e.count);
  while ((*events_)[i].kind != YamlEvent::End) {
    if (e.kind == YamlEvent::SeqStart) {
      out.push(build(i));
    } else {
      Value k = build(i);
      out.insert(std::move(k), build(i));
    }
  }
  ++i;
  out.origin = Format::Yaml;
  return out;
}

std::expected<Value, Error> YamlReader::value() {
  if (at().kind == YamlEvent::End) return std::unexpected(Error("EOF while parsing a value", at().mark));
  last_ = at().mark;
  return build(i_);
}

std::expected<void, Error> YamlReader::skip() {
  std::size_t open = 0;
  do {
    const YamlEvent& e = at();
    if (e.kind == YamlEvent::SeqStart || e.kind == YamlEvent::MapStart)
      ++open;
    else if (e.kind == YamlEvent::End)
      --open;
    last_ = e.mark;
    ++i_;
  } while (open > 0);
  return {};
}

Error YamlReader::fail(Error e) {
  if (e.position()) return e;
  if (!frames_.empty() && at().kind == YamlEvent::End) last_ = at().mark;
  return placed(std::move(e), last_);
}

Error YamlReader::fail_next(Error e) {
  if (e.position()) return e;
  return placed(std::move(e), at().mark);
}

std::expected<Value, Error> read_yaml(std::string_view text) {
  auto events = read_yaml_events(text);
  if (!events) return std::unexpected(std::move(events.error()));
  YamlReader r(*events);
  return r.value();
}

}  // namespace kvq::serial
