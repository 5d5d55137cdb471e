#pragma once
// A small template engine with the Jinja syntax our SQL templates use: {{ expr }},
// {# comments #}, {% if / elif / else / endif %}, {% for x in seq %} with loop.last,
// {% set x = expr %}, whitespace control with "-" inside a delimiter, and expressions
// made of literals, names, .attr and [item], not/and/or, == and !=, "is [not]
// defined", filters (registered by name) and the function throw(message=...).
// Undefined values may only be tested with "is defined": printing one, testing its
// truth or comparing it is a render error.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/template/sql_text.hpp"
#include "kvq/market_data/template/template_value.hpp"

namespace kvq::market_data {

namespace detail {
struct Node;
}

using FilterArguments = std::span<const std::pair<std::string, TemplateValue>>;
// A filter takes the filtered value and its arguments (named ones carry their name);
// an error is its message.
using TemplateFilter = std::function<std::expected<TemplateValue, std::string>(const TemplateValue&, FilterArguments)>;

class TemplateEngine {
 public:
  // Text values printed by {{ }} are escaped this way (numbers, booleans and safe SQL
  // fragments are printed as they are).
  explicit TemplateEngine(TextEscaping escaping = TextEscaping::None);
  ~TemplateEngine();
  TemplateEngine(TemplateEngine&&) noexcept;
  TemplateEngine& operator=(TemplateEngine&&) noexcept;

  // Parses and keeps a template; a syntax error names the template and its line.
  std::expected<void, ErrorChain> add_template(const std::string& name, std::string_view source);
  void add_filter(const std::string& name, TemplateFilter filter);

  // Renders with a context map (text keys); an error names the template and its line
  // and carries the cause.
  std::expected<std::string, ErrorChain> render(const std::string& name, const serial::Value& context) const;
  // The same with values that are already template values (safe fragments kept).
  std::expected<std::string, ErrorChain> render(const std::string& name,
                                                std::map<std::string, TemplateValue> context) const;

 private:
  TextEscaping escaping_;
  std::map<std::string, std::vector<detail::Node>> templates_;
  std::map<std::string, TemplateFilter> filters_;
};

}  // namespace kvq::market_data
