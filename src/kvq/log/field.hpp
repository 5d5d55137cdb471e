#pragma once
// A key=value pair attached to an event or a span, its value already formatted as text.
#include <string>
#include <vector>

namespace kvq::log {

struct Field {
  std::string name;
  std::string value;
};

using Fields = std::vector<Field>;

}  // namespace kvq::log
