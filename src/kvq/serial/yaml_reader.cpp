// YAML text to Value through yaml-cpp. Plain scalars are resolved here (yaml-cpp
// leaves them as text); quoted or explicitly tagged scalars stay text.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "kvq/serial/utf8.hpp"
#include "kvq/serial/yaml.hpp"

namespace kvq::serial {
namespace {

// Opening a collection at this depth fails, as in the JSON reader.
constexpr std::uint32_t depth_limit = 128;

Position position_of(const YAML::Mark& m) {
  if (m.line < 0) return {};
  return {static_cast<std::uint32_t>(m.line + 1), static_cast<std::uint32_t>(m.column + 1),
          static_cast<std::uint64_t>(m.pos)};
}

bool digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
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

class YamlConverter {
 public:
  // Aliases can repeat a subtree, long texts included, many times over: the
  // bytes a document may expand to are bounded by a multiple of its own size.
  explicit YamlConverter(std::size_t input_size)
      : budget_(std::max<std::size_t>(std::size_t{8} << 20, 64 * input_size)) {}

  bool convert(const YAML::Node& node, Value& out, std::uint32_t depth) {
    const std::size_t cost = sizeof(Value) + (node.IsScalar() ? node.Scalar().size() : 0);
    if (cost > budget_) return fail("repetition limit exceeded", node.Mark());
    budget_ -= cost;
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null: out = Value::null(); break;
      case YAML::NodeType::Scalar:
        // yaml-cpp guesses UTF-16/32 from leading bytes and may then decode to
        // bytes that are not UTF-8; such text is refused like invalid input.
        if (auto bad = utf8_error(node.Scalar())) return fail(bad->c_str(), node.Mark());
        out = node.Tag() == "?" ? plain_scalar(node.Scalar()) : Value::text(node.Scalar());
        break;
      case YAML::NodeType::Sequence:
        if (depth + 1 >= depth_limit) return fail("recursion limit exceeded", node.Mark());
        out = Value::array();
        out.reserve(node.size());
        for (const auto& item : node) {
          Value v;
          if (!convert(item, v, depth + 1)) return false;
          out.push(std::move(v));
        }
        break;
      case YAML::NodeType::Map:
        if (depth + 1 >= depth_limit) return fail("recursion limit exceeded", node.Mark());
        out = Value::map();
        out.reserve(node.size());
        for (const auto& member : node) {
          Value k, v;
          if (!convert(member.first, k, depth + 1) || !convert(member.second, v, depth + 1)) return false;
          out.insert(std::move(k), std::move(v));
        }
        break;
    }
    out.start = out.end = position_of(node.Mark());
    out.origin = Format::Yaml;
    return true;
  }

  Error error;

 private:
  bool fail(const char* message, const YAML::Mark& mark) {
    error = Error(message, position_of(mark));
    return false;
  }
  std::size_t budget_;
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

// 0, 1, or 2 for "more than one". Some malformed input makes yaml-cpp report
// documents without end, so no more than two are ever asked for.
int document_count(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentCounter counter;
  int count = 0;
  while (count < 2 && parser.HandleNextDocument(counter)) ++count;
  return count;
}

}  // namespace

std::expected<Value, Error> read_yaml(std::string_view text) {
  // YAML text is Unicode; bytes that are not UTF-8 would reach texts unchecked.
  if (auto bad = utf8_error(text)) return std::unexpected(Error(*bad));
  const std::string owned(text);
  try {
    const int documents = document_count(owned);
    if (documents == 0) return std::unexpected(Error("EOF while parsing a value"));
    if (documents > 1)
      return std::unexpected(Error("deserializing from YAML containing more than one document is not supported"));
    YamlConverter converter(text.size());
    Value out;
    if (!converter.convert(YAML::Load(owned), out, 0)) return std::unexpected(std::move(converter.error));
    return out;
  } catch (const YAML::Exception& e) {
    return std::unexpected(Error(e.msg, position_of(e.mark)));
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

}  // namespace kvq::serial
