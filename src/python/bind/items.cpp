/*
 * Assembles a callable's doc string piece by piece, with the signature line ahead of its own text.
 */
#include "items.hpp"

namespace kvq::py {

std::string method_doc(const MethodItem& item) {
  std::string text = item.name;
  text += '(';
  // Empty until an entry is written, so a list without self opens with no comma.
  const char* separator = "";
  if (item.takes_self) {
    text += "$self";
    separator = ", ";
  }
  for (const Parameter& parameter : item.parameters) {
    text.append(separator).append(parameter.name);
    if (!parameter.required) text += "=None";
    separator = ", ";
  }
  text.append(")\n--\n\n").append(item.doc);
  return text;
}

}  // namespace kvq::py
