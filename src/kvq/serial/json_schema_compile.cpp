// Compiling a schema document into its tree: keyword values checked once,
// patterns compiled once, references resolved to nodes inside the document.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <random>
#include <unordered_map>

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/serial/detail/json_schema_draft07.hpp"
#include "kvq/serial/detail/json_schema_keywords.hpp"
#include "kvq/serial/detail/json_schema_tree.hpp"
#include "kvq/serial/json_schema_validator.hpp"

namespace kvq::serial {
namespace detail {
namespace {

using Fail = std::unexpected<ErrorChain>;

// Four 32-bit draws fill the sixteen bytes, after which six bits are overwritten with the fixed
// version and variant marks.
std::string random_uuid() {
  std::random_device device;
  std::array<unsigned char, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 4) {
    const std::uint32_t r = device();
    for (std::size_t j = 0; j < 4; ++j) b[i + j] = static_cast<unsigned char>(r >> (8 * j));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping of hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

// Why a schema value cannot stand for JSON, or nothing when it can.
std::optional<std::string> not_json(const Value& v) {
  switch (v.kind()) {
    case Kind::Bytes: return "bytes cannot be represented in JSON";
    case Kind::Ext: return "a MessagePack extension cannot be represented in JSON";
    case Kind::Raw: return "unparsed JSON text cannot be inspected";
    case Kind::Float:
      // NaN and both infinities are refused here, so the numeric keywords of an accepted document
      // hold finite values.
      if (!std::isfinite(v.as_float())) return "a non-finite number cannot be represented in JSON";
      return std::nullopt;
    case Kind::Array:
      for (const Value& item : v.items())
        if (auto why = not_json(item)) return why;
      return std::nullopt;
    case Kind::Map:
    case Kind::Object:
      for (std::size_t i = 0; i < v.member_count(); ++i) {
        // Later steps read member keys as text without asking again, which rests on this test
        // having run over the whole document first.
        if (!v.key(i).is_text()) return "key must be a string";
        if (auto why = not_json(v.member(i))) return why;
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::string strip_fragment(std::string_view url) { return std::string(url.substr(0, url.find('#'))); }

// A scheme is a letter followed by letters, digits, "+", "-" or "." up to a colon. "urn:x" has
// one; "a/b:c" has none, because the slash ends the scan.
bool has_scheme(std::string_view ref) {
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
  for (char c : ref) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// The reference as an absolute URL against the schema's identifier.
std::string absolute_url(std::string_view base, std::string_view ref) {
  const std::string doc = strip_fragment(base);
  if (ref.empty() || ref[0] == '#') return doc + std::string(ref);
  if (has_scheme(ref)) return std::string(ref);
  const std::size_t scheme_end = doc.find("://");
  // A base without "://" has no authority or path to split, so the reference is hung under the
  // whole of it: "root.json" and "c" give "root.json/c".
  if (scheme_end == std::string::npos) return doc + "/" + std::string(ref);
  if (ref.starts_with("//")) return doc.substr(0, scheme_end + 1) + std::string(ref);
  const std::size_t path_start = doc.find('/', scheme_end + 3);
  const std::string authority = doc.substr(0, path_start);
  if (ref[0] == '/') return authority + std::string(ref);
  std::string dir = path_start == std::string::npos ? "/" : doc.substr(path_start, doc.rfind('/') - path_start + 1);
  return authority + dir + std::string(ref);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape that lacks two hex digits is kept as written, so "100%" passes through unchanged while
// "%25" becomes "%".
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The value a JSON-pointer fragment names in the document, or nullptr.
// A document whose "$defs" were moved under "definitions" still resolves "#/$defs/...".
const Value* resolve_pointer(const Value& root, std::string_view fragment) {
  // Percent escapes are undone before the "~" escapes: "%7E1" becomes "~1", which then stands for
  // a slash within a key.
  const std::string pointer = percent_decoded(fragment);
  if (pointer.empty()) return &root;
  if (pointer[0] != '/') return nullptr;
  const Value* at = &root;
  std::size_t pos = 1;
  bool first = true;
  while (true) {
    // `find` gives `npos` for the last token; the minimum turns that into the end of the text,
    // which the loop tests to stop.
    const std::size_t end = std::min(pointer.find('/', pos), pointer.size());
    std::string token;
    for (std::size_t i = pos; i < end; ++i) {
      // One pass from left to right keeps an unescaped "~" from starting another escape: "~01"
      // names the key "~1", not "/".
      if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        token += pointer[++i] == '0' ? '~' : '/';
      } else {
        token += pointer[i];
      }
    }
    if (at->is_map()) {
      const Value* next = at->find(token);
      // The fallback applies to the first token alone, and only when the document has no "$defs"
      // of its own.
      if (!next && first && token == "$defs") next = at->find("definitions");
      at = next;
    } else if (at->is_array()) {
      // An index must be plain digits without leading zeros. Fewer than 20 of them always fit in
      // 64 bits, so `stoull` cannot throw; anything else becomes an index one past the end and
      // finds nothing.
      const bool canonical = !token.empty() && token.size() < 20 && (token == "0" || token[0] != '0') &&
                             std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
      const std::size_t index = canonical ? std::stoull(token) : at->items().size();
      at = index < at->items().size() ? &at->items()[index] : nullptr;
    } else {
      at = nullptr;
    }
    // A trailing slash adds an empty last token, so "/a/" looks for the key "" inside "a".
    if (!at || end == pointer.size()) return at;
    pos = end + 1;
    first = false;
  }
}

// The subschemas directly under a schema's keywords.
template <class F>
void for_each_subschema(const SchemaKeywords& s, F&& f) {
  using enum Keyword;
  // `Items` stands in both this table and the next, since it may hold one schema or an array of
  // them; the `is_array` tests let exactly one of the two loops take it.
  static constexpr Keyword single[] = {
      Items, AdditionalItems, Contains, AdditionalProperties, PropertyNames, Not, If, Then, Else};
  static constexpr Keyword lists[] = {Items, AllOf, AnyOf, OneOf};
  static constexpr Keyword maps[] = {Definitions, Properties, PatternProperties, Dependencies};
  for (Keyword key : single)
    if (const Value* v = s.find(key); v && !v->is_array()) f(*v);
  for (Keyword key : lists)
    if (const Value* v = s.find(key); v && v->is_array())
      for (const Value& item : v->items()) f(item);
  // An array under "dependencies" lists property names and holds no schema, hence the array test
  // on each member.
  for (Keyword key : maps)
    if (const Value* v = s.find(key); v && v->is_map())
      for (std::size_t i = 0; i < v->member_count(); ++i)
        if (!v->member(i).is_array()) f(v->member(i));
}

// Where references can land: each schema that "$id" names (by its address, and
// by "#name" for a plain-name fragment), and the base address every subschema
// resolves its own references against.
class ReferenceIndex {
 public:
  // The walk is handed the address of the key in the map, not of `base`, which may be a temporary.
  // If the address is already filed, `emplace` keeps the earlier value.
  void add_document(const Value& root, const std::string& base) {
    const auto resource = resources_.emplace(strip_fragment(base), &root).first;
    walk(root, &resource->first, 0);
  }

  // The value `url` names, or nullptr; the built-in meta-schema is read in on first use.
  const Value* find(const std::string& url) {
    const std::size_t hash = url.find('#');
    const std::string doc = strip_fragment(url);
    const std::string_view fragment = hash == std::string::npos ? "" : std::string_view(url).substr(hash + 1);
    // A fragment that does not begin with a slash is a plain name, filed under the full address
    // with "#name". A pointer or an empty fragment needs only the document's address and is
    // followed inside it.
    if (!fragment.empty() && fragment[0] != '/') {
      auto it = anchors_.find(url);
      return it == anchors_.end() ? nullptr : it->second;
    }
    auto it = resources_.find(doc);
    // This is reached only when nothing is filed under the meta-schema's address, so a document
    // that claims that address by its own "$id" takes precedence.
    if (it == resources_.end() && doc == draft07_meta_schema_url) {
      add_document(draft07_meta_schema(), std::string(draft07_meta_schema_url));
      it = resources_.find(doc);
    }
    return it == resources_.end() ? nullptr : resolve_pointer(*it->second, fragment);
  }

  // The base address of a subschema met by the walk, or nullptr.
  const std::string* base_of(const Value& s) const {
    // The lookup goes by the address of the value, not its content, so documents must stay in
    // place and unchanged while the index is in use.
    auto it = bases_.find(&s);
    return it == bases_.end() ? nullptr : it->second;
  }

  // How many subschemas the walks met.
  std::size_t subschemas() const { return bases_.size(); }

 private:
  // Every base is a resource's address: a subschema points at the key it is filed under.
  void walk(const Value& s, const std::string* base, std::uint32_t depth) {
    // Deeper than the compiler goes, the schema is refused anyway.
    if (!s.is_map() || depth >= json_schema_nesting_limit) return;
    const SchemaKeywords keywords(s);
    // Beside "$ref" every keyword is ignored, "$id" too.
    if (const Value* id = keywords.find(Keyword::Id); id && id->is_text() && !keywords.find(Keyword::Ref)) {
      // An inner "$id" may be relative, so it is resolved against the base of the schema around
      // it.
      const std::string url = absolute_url(*base, id->as_text());
      const std::size_t hash = url.find('#');
      // An "$id" such as "#item" only names the schema within its document. Any other value opens
      // a new resource, and from here on `base` points at that resource's key.
      if (!id->as_text().starts_with('#')) base = &resources_.emplace(strip_fragment(url), &s).first->first;
      // An empty fragment names nothing, and one that starts with a slash would be read as a
      // pointer, so neither is filed.
      if (hash != std::string::npos && hash + 1 < url.size() && url[hash + 1] != '/')
        anchors_.emplace(*base + url.substr(hash), &s);
    }
    // Recorded after the "$id" has been applied, so a schema's own base is the one it declares.
    bases_.emplace(&s, base);
    // Each child gets its own copy of the `base` pointer, so an "$id" in one does not move the
    // base of its siblings.
    for_each_subschema(keywords, [&](const Value& sub) { walk(sub, base, depth + 1); });
  }

  // Node-based: the addresses stay where they are as resources are added.
  std::unordered_map<std::string, const Value*> resources_;
  // Keyed by the full address with its "#name"; when a name is repeated under one base, the first
  // schema met keeps it.
  std::unordered_map<std::string, const Value*> anchors_;
  std::unordered_map<const Value*, const std::string*> bases_;
};

// Turns the document into a flat list of nodes that refer to each other by index. `node` compiles
// a schema and, through `keywords` and `sub`, those beneath it; a "$ref" is only queued. Once the
// tree from the root is done, `run` works through the queue, compiling targets that have no node
// yet. Each schema value gets one node however often it is reached, so recursive schemas come to
// an end. The first error abandons the whole compile.
class Compiler {
 public:
  explicit Compiler(Tree& tree) : tree_(tree) {}

  std::expected<void, ErrorChain> run() {
    // The index has to be complete before any node is compiled, because `node` asks it for the
    // base of each subschema.
    index_.add_document(tree_.document, tree_.base_id);
    tree_.nodes.reserve(index_.subschemas());
    ids_.reserve(index_.subschemas());
    root_base_ = strip_fragment(tree_.base_id);
    base_ = &root_base_;
    std::string at = "#";
    if (auto root = node(tree_.document, at, 0); !root) return Fail(std::move(root.error()));
    // Reference targets may hold references of their own, met in document order.
    for (std::size_t i = 0; i < refs_.size(); ++i) {
      // Taken as a copy, because compiling the target may append to `refs_` and move its elements.
      // The loop goes by index and rereads the size for the same reason.
      const PendingRef r = refs_[i];
      const std::string url = absolute_url(r.base, r.ref);
      const Value* target = index_.find(url);
      if (!target) {
        // An unresolved reference does not fail the compile: its address is noted once in
        // `missing`, and the node's `ref` is left as it was.
        if (std::find(tree_.missing.begin(), tree_.missing.end(), url) == tree_.missing.end())
          tree_.missing.push_back(url);
        continue;
      }
      const std::size_t hash = url.find('#');
      // Messages about a target start from the reference's own fragment, such as
      // "#/definitions/x", rather than from the path that led to the reference.
      std::string target_at = hash == std::string::npos ? "#" : url.substr(hash);
      // This base serves targets that the walk never met, for instance a schema under an unknown
      // keyword; where the walk recorded a base, `node` prefers it.
      target_base_ = strip_fragment(url);
      base_ = &target_base_;
      auto id = node(*target, target_at, 0);
      if (!id) return Fail(std::move(id.error()));
      // The node is looked up by index only now, since compiling the target may have moved the
      // list.
      tree_.nodes[r.node].ref = *id;
    }
    return {};
  }

 private:
  struct PendingRef {
    NodeId node;
    std::string ref;
    std::string base;  // the address it resolves against
  };

  // The returned `Fail` converts to any `std::expected` with this error type, so helpers with
  // different results can all return it directly.
  static Fail invalid(std::string_view keyword, std::string_view at, std::string_view expected) {
    return Fail(ErrorChain(fmt::format("Invalid schema keyword `{}` at {}: expected {}", keyword, at, expected)));
  }

  // Compiles the subschema at `at` (a pointer into the document, for messages).
  std::expected<NodeId, ErrorChain> node(const Value& s, std::string& at, std::uint32_t depth) {
    // Coming first, this lets a reference back to an enclosing schema, such as "#", end with the
    // existing id. A target also reuses nodes already made for schemas inside it.
    if (auto it = ids_.find(&s); it != ids_.end()) return it->second;
    if (depth >= json_schema_nesting_limit)
      return Fail(ErrorChain(fmt::format("Schema nested deeper than {} levels at {}", json_schema_nesting_limit, at)));
    if (s.kind() != Kind::Bool && !s.is_map())
      return Fail(ErrorChain(fmt::format("Invalid schema at {}: expected an object or a boolean", at)));
    // The slot is claimed before the children are compiled, which fixes the id. The content is
    // built in the local `n` and stored at the end by index, as the children may make the list
    // grow and move.
    const auto id = static_cast<NodeId>(tree_.nodes.size());
    tree_.nodes.emplace_back();
    ids_.emplace(&s, id);
    // A subschema's "$id" moves the base of the references under it.
    const std::string* const outer_base = base_;
    if (const std::string* base = index_.base_of(s)) base_ = base;
    Node n;
    const SchemaKeywords keywords_of_s(s);
    if (s.kind() == Kind::Bool) {
      // A schema of `true` leaves the node with no demands.
      n.rejects_all = !s.as_bool();
    } else if (const Value* ref = keywords_of_s.find(Keyword::Ref)) {
      if (!ref->is_text()) return invalid("$ref", at, "a string");
      // The keywords beside "$ref" are never compiled, so malformed ones raise no error.
      n.is_ref = true;
      // The base is copied as text, because `base_` may point at `target_base_`, which `run`
      // overwrites before this reference gets its turn.
      refs_.push_back({id, std::string(ref->as_text()), *base_});
    } else if (auto done = keywords(n, keywords_of_s, at, depth); !done) {
      return Fail(std::move(done.error()));
    }
    // Failing returns skip this step, which does no harm as they end the whole compile.
    base_ = outer_base;
    tree_.nodes[id] = std::move(n);
    return id;
  }

  // The subschema under `key` (and `index`, a position or a name, in an array or a
  // map of them), its pointer token escaped.
  std::expected<NodeId, ErrorChain> sub(const Value& s, std::string& at, std::uint32_t depth, std::string_view key,
                                        std::string_view index = {}) {
    // One buffer serves the whole descent: each level appends its tokens and then cuts back to
    // this length. Under "properties", the name "a/b" adds "/properties/a~1b".
    const std::size_t len = at.size();
    at += '/';
    at += key;
    if (!index.empty()) {
      at += '/';
      for (char c : index) {
        if (c == '~')
          at += "~0";
        else if (c == '/')
          at += "~1";
        else
          at += c;
      }
    }
    auto id = node(s, at, depth + 1);
    at.resize(len);
    return id;
  }

  std::expected<std::vector<NodeId>, ErrorChain> schema_list(const Value& list, std::string& at, std::uint32_t depth,
                                                             std::string_view key) {
    // "allOf", "anyOf" and "oneOf" come through here, so an empty array is refused for each of
    // them.
    if (!list.is_array() || list.items().empty()) return invalid(key, at, "a non-empty array of schemas");
    std::vector<NodeId> out;
    for (std::size_t i = 0; i < list.items().size(); ++i)
      out.push_back(KVQ_TRY(sub(list.items()[i], at, depth, key, std::to_string(i))));
    return out;
  }

  // Properties-like maps from a text to a schema, in key order.
  std::expected<std::vector<std::pair<std::string, NodeId>>, ErrorChain> schema_map(const Value& map, std::string& at,
                                                                                    std::uint32_t depth,
                                                                                    std::string_view key) {
    if (!map.is_map()) return invalid(key, at, "an object of schemas");
    std::vector<std::pair<std::string, NodeId>> out;
    out.reserve(map.member_count());
    for (std::size_t i = 0; i < map.member_count(); ++i) {
      const std::string_view name = map.key(i).as_text();
      out.emplace_back(std::string(name), KVQ_TRY(sub(map.member(i), at, depth, key, name)));
    }
    // Sorting comes last, so the members are compiled, and the first error found, in the
    // document's order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }

  // A pattern text met again shares the program compiled at its first sight.
  std::expected<Pattern, ErrorChain> pattern(std::string_view text, std::string_view keyword, std::string_view at) {
    // Refers to the slot in the map itself, so assigning `shared` below files the program for the
    // next use. A text that fails leaves an empty slot, but the error ends the compile.
    std::shared_ptr<const Regex>& shared = regexes_[std::string(text)];
    if (!shared) {
      auto regex = Regex::compile(text);
      if (!regex)
        return invalid(keyword, at,
                       fmt::format("a regular expression without back-references or look-around, not /{}/ ({})", text,
                                   regex.error()));
      shared = std::make_shared<const Regex>(std::move(*regex));
    }
    return Pattern{std::string(text), shared};
  }

  static std::expected<Number, ErrorChain> number(const Value& v, std::string_view keyword, std::string_view at) {
    auto n = Number::of(v);
    if (!n) return invalid(keyword, at, "a number");
    return *n;
  }

  static std::expected<std::uint64_t, ErrorChain> count(const Value& v, std::string_view keyword, std::string_view at) {
    auto n = Number::of(v);
    // Judged by value, not by spelling: 3.0 is accepted as 3, while 2.5 and -1 are refused.
    if (!n || !n->integral() || (n->is_integer ? n->negative : n->f < 0))
      return invalid(keyword, at, "a non-negative integer");
    // Limits too large for 64 bits become the largest 64-bit value: 1e30 gives 2^64 - 1. The
    // comparison must come before the cast, which is undefined for a double out of range.
    if (!n->is_integer) return n->f >= 0x1p64 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(n->f);
    return n->magnitude > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(n->magnitude);
  }

  static std::expected<std::vector<std::string>, ErrorChain> names(const Value& v, std::string_view keyword,
                                                                   std::string_view at) {
    if (!v.is_array()) return invalid(keyword, at, "an array of strings");
    std::vector<std::string> out;
    for (const Value& item : v.items()) {
      if (!item.is_text()) return invalid(keyword, at, "an array of strings");
      out.emplace_back(item.as_text());
    }
    return out;
  }

  static std::expected<void, ErrorChain> types(Node& n, const Value& v, std::string_view at) {
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 7> known = {{{"null", kNull},
                                                                                        {"boolean", kBoolean},
                                                                                        {"object", kObject},
                                                                                        {"array", kArray},
                                                                                        {"number", kNumber},
                                                                                        {"string", kString},
                                                                                        {"integer", kInteger}}};
    // A lone type name is viewed as a list of one, so both spellings share the loop below. A
    // non-text entry matches no known name and is refused there.
    std::span<const Value> list = v.is_array() ? v.items() : std::span<const Value>(&v, 1);
    for (const Value& t : list) {
      auto it = std::find_if(known.begin(), known.end(),
                             [&](const auto& k) { return t.is_text() && k.first == t.as_text(); });
      if (it == known.end()) return invalid("type", at, "a type name or an array of them");
      n.types |= it->second;
      n.type_names.push_back(it->first);
    }
    // Set even for an empty array, which tells "type": [] from a schema without the keyword.
    n.typed = true;
    return {};
  }

  std::expected<void, ErrorChain> keywords(Node& n, const SchemaKeywords& s, std::string& at, std::uint32_t depth);

  // Owned by the caller. The index and `ids_` hold addresses of values inside its document, which
  // must not be changed or moved during the compile.
  Tree& tree_;
  ReferenceIndex index_;
  // The base address of the subschema being compiled: the walk's, or one of these.
  const std::string* base_ = nullptr;
  std::string root_base_;    // the document's
  std::string target_base_;  // the document of the reference target being compiled
  // Keyed by address, so two subschemas with equal content in different places get a node each.
  std::unordered_map<const Value*, NodeId> ids_;
  std::vector<PendingRef> refs_;
  std::unordered_map<std::string, std::shared_ptr<const Regex>> regexes_;
};

// Reads each keyword the schema has, in a fixed order, and stops at the first malformed one.
// "definitions" is not among them: its entries become nodes only when a reference reaches them.
std::expected<void, ErrorChain> Compiler::keywords(Node& n, const SchemaKeywords& s, std::string& at,
                                                   std::uint32_t depth) {
  using enum Keyword;
  // One subschema keyword: compiled when present.
  auto one = [&](Keyword key, NodeId& out) -> std::expected<void, ErrorChain> {
    // An absent keyword leaves `out` at the node's default, and the other two helpers do likewise.
    if (const Value* v = s.find(key)) out = KVQ_TRY(sub(*v, at, depth, keyword_name(key)));
    return {};
  };
  auto bound = [&](Keyword key, std::optional<Number>& out) -> std::expected<void, ErrorChain> {
    if (const Value* v = s.find(key)) out = KVQ_TRY(number(*v, keyword_name(key), at));
    return {};
  };
  auto limit = [&](Keyword key, std::optional<std::uint64_t>& out) -> std::expected<void, ErrorChain> {
    if (const Value* v = s.find(key)) out = KVQ_TRY(count(*v, keyword_name(key), at));
    return {};
  };

  if (const Value* v = s.find(Type)) KVQ_TRY(types(n, *v, at));
  if (const Value* v = s.find(Enum)) {
    if (!v->is_array()) return invalid("enum", at, "an array");
    // This and `const_value` are pointers into the schema document, not copies, so the values must
    // live as long as the node.
    n.enum_values = v;
  }
  if (const Value* v = s.find(Const)) n.const_value = v;

  KVQ_TRY(bound(MultipleOf, n.multiple_of));
  // A default `Number` is zero, so this refuses 0 and negative divisors.
  if (n.multiple_of && compare(*n.multiple_of, Number{}) <= 0) return invalid("multipleOf", at, "a number above 0");
  KVQ_TRY(bound(Minimum, n.minimum));
  KVQ_TRY(bound(Maximum, n.maximum));
  KVQ_TRY(bound(ExclusiveMinimum, n.exclusive_minimum));
  KVQ_TRY(bound(ExclusiveMaximum, n.exclusive_maximum));

  KVQ_TRY(limit(MinLength, n.min_length));
  KVQ_TRY(limit(MaxLength, n.max_length));
  // Inside this function `Pattern` means the keyword, because `using enum` hides the type of that
  // name.
  if (const Value* v = s.find(Pattern)) {
    if (!v->is_text()) return invalid("pattern", at, "a string");
    n.pattern = KVQ_TRY(pattern(v->as_text(), "pattern", at));
  }
  if (const Value* v = s.find(Format)) {
    if (!v->is_text()) return invalid("format", at, "a string");
    // An unknown format name is no error; it becomes `None` and demands nothing.
    n.format = string_format(v->as_text());
  }

  if (const Value* v = s.find(Items)) {
    if (v->is_array()) {
      // The flag is needed beside the list, since "items": [] is a tuple with no positions.
      n.tuple_form = true;
      for (std::size_t i = 0; i < v->items().size(); ++i)
        n.tuple.push_back(KVQ_TRY(sub(v->items()[i], at, depth, "items", std::to_string(i))));
    } else {
      n.items = KVQ_TRY(sub(*v, at, depth, "items"));
    }
  }
  KVQ_TRY(one(AdditionalItems, n.additional_items));
  KVQ_TRY(one(Contains, n.contains));
  KVQ_TRY(limit(MinItems, n.min_items));
  KVQ_TRY(limit(MaxItems, n.max_items));
  if (const Value* v = s.find(UniqueItems)) {
    if (v->kind() != Kind::Bool) return invalid("uniqueItems", at, "a boolean");
    n.unique_items = v->as_bool();
  }

  if (const Value* v = s.find(Properties)) n.properties = KVQ_TRY(schema_map(*v, at, depth, "properties"));
  if (const Value* v = s.find(PatternProperties)) {
    // The schemas are compiled before any of the patterns, so an error in a schema is reported
    // ahead of an invalid expression.
    auto by_pattern = KVQ_TRY(schema_map(*v, at, depth, "patternProperties"));
    for (auto& [text, id] : by_pattern)
      n.pattern_properties.emplace_back(KVQ_TRY(pattern(text, "patternProperties", at)), id);
  }
  KVQ_TRY(one(AdditionalProperties, n.additional_properties));
  KVQ_TRY(one(PropertyNames, n.property_names));
  if (const Value* v = s.find(Required)) n.required = KVQ_TRY(names(*v, "required", at));
  if (const Value* v = s.find(Dependencies)) {
    if (!v->is_map()) return invalid("dependencies", at, "an object");
    for (std::size_t i = 0; i < v->member_count(); ++i) {
      // Starts with no names and no schema; the value's form then fills one of the two: an array
      // gives names that must be present, anything else is compiled as a schema.
      Dependency d{std::string(v->key(i).as_text()), {}, no_node};
      if (v->member(i).is_array())
        d.required = KVQ_TRY(names(v->member(i), "dependencies", at));
      else
        d.schema = KVQ_TRY(sub(v->member(i), at, depth, "dependencies", d.key));
      n.dependencies.push_back(std::move(d));
    }
  }
  KVQ_TRY(limit(MinProperties, n.min_properties));
  KVQ_TRY(limit(MaxProperties, n.max_properties));

  if (const Value* v = s.find(AllOf)) n.all_of = KVQ_TRY(schema_list(*v, at, depth, "allOf"));
  if (const Value* v = s.find(AnyOf)) n.any_of = KVQ_TRY(schema_list(*v, at, depth, "anyOf"));
  if (const Value* v = s.find(OneOf)) n.one_of = KVQ_TRY(schema_list(*v, at, depth, "oneOf"));
  KVQ_TRY(one(Not, n.not_));
  KVQ_TRY(one(If, n.if_));
  // "then" and "else" are compiled even without an "if", so errors in them are still reported.
  KVQ_TRY(one(Then, n.then_));
  KVQ_TRY(one(Else, n.else_));
  return {};
}

}  // namespace
}  // namespace detail

std::expected<JsonSchema, ErrorChain> JsonSchema::compile(Value root_schema) {
  // Runs before anything else reads the document, as the compiler counts on text keys and finite
  // numbers.
  if (auto why = detail::not_json(root_schema)) return std::unexpected(ErrorChain(*why).context("Invalid Schema"));
  auto tree = std::make_shared<detail::Tree>();
  tree->document = std::move(root_schema);
  // Sorting moves members about, so it has to happen before the compiler starts taking their
  // addresses.
  tree->document.sort_members();
  const Value* id = tree->document.find("$id");
  // A missing "$id", or one that is not text, gets a random address, so unnamed schemas compiled
  // separately do not share an identifier.
  tree->base_id = id && id->is_text() ? std::string(id->as_text()) : "json-schema://" + detail::random_uuid();
  if (auto done = detail::Compiler(*tree).run(); !done) return std::unexpected(std::move(done.error()));
  return JsonSchema(std::move(tree));
}

// The view points into the tree, so it must not outlive the schema that keeps that tree.
std::string_view JsonSchema::base_id() const { return tree_->base_id; }

}  // namespace kvq::serial
