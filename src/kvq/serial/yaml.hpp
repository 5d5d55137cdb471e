#pragma once
// YAML text (one document only) to the value model, and the one-pass reader
// over the document's events.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/error.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

// One event of a YAML document, aliases already replaced by what they name.
struct YamlEvent {
  enum Kind : std::uint8_t { Null, Scalar, SeqStart, MapStart, End } kind;
  bool plain = false;       // a plain scalar, whose type the reading decides
  std::uint32_t count = 0;  // SeqStart: elements; MapStart: members
  Position mark;            // End: the mark of the collection it ends
  std::string text;
};

// The events of the single document of `text`. No document: "EOF while parsing
// a value"; several: "deserializing from YAML containing more than one document
// is not supported".
std::expected<std::vector<YamlEvent>, Error> read_yaml_events(std::string_view text);

// Reads a document's events front to back as the codecs ask for values. Plain
// scalars resolve as YAML 1.2 core (null, true/false, integers in decimal, 0x
// and 0o, floats; anything else, 1.0.0 included, is text), except where text is
// expected: there a plain scalar is its text. Non-finite floats become null.
// Errors carry the mark of the node concerned.
class YamlReader final : public Reader {
 public:
  explicit YamlReader(const std::vector<YamlEvent>& events);

  std::expected<Next, Error> peek() override;
  std::expected<const Value*, Error> scalar() override;
  std::expected<const Value*, Error> text_scalar() override;
  std::expected<Opened, Error> open() override;
  std::expected<bool, Error> next() override;
  std::expected<void, Error> close() override;
  std::expected<void, Error> close_fixed(std::size_t wanted) override;
  std::expected<void, Error> close_single() override;
  std::expected<Value, Error> value() override;
  std::expected<void, Error> skip() override;
  Error fail(Error e) override;
  Error fail_next(Error e) override;

 private:
  const YamlEvent& at() const { return (*events_)[i_]; }
  std::expected<const Value*, Error> take_scalar(bool as_text);
  Value build(std::size_t& i) const;
  Error placed(Error e, Position mark) const;

  const std::vector<YamlEvent>* events_;
  std::size_t i_ = 0;
  std::vector<std::size_t> frames_;  // event indices of the open collections
  Position last_{};                  // mark of the last event consumed
  Value current_;
};

// Reads the single document of `text` into a value whose mappings are
// document-order `Map`s, plain scalars resolved as the reader does.
std::expected<Value, Error> read_yaml(std::string_view text);

}  // namespace kvq::serial
