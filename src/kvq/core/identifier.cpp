/*
 * Builds and checks names and protocol ids. The "0x" prefix alone picks which kind a text is
 * parsed as, and the failure of that kind is passed on unchanged. Validation and hashing then
 * follow the stored alternative.
 */
#include "kvq/core/identifier.hpp"

#include "kvq/base/try.hpp"
#include "kvq/core/pattern.hpp"

namespace kvq::core {

std::expected<Identifier, ValidationReport> Identifier::create(std::string_view text) {
  return validated(Identifier{ArcStr(text)});
}

// The text is checked as child 0 of the parent path, so a problem is reported at the inner value.
void Identifier::validate_into(const PathProvider& parent, ValidationReport& report) const {
  check_pattern(kIdentifierPattern, as_str(), ChildPath(parent, std::size_t{0}), report);
}

std::string IdentifierOrAddrParseError::to_string() const {
  if (const auto* address = std::get_if<EthAddrParseError>(&error)) return address->to_string();
  return std::get<ValidationReport>(error).to_string();
}

std::expected<IdentifierOrAddr, IdentifierOrAddrParseError> IdentifierOrAddr::from_str(std::string_view text) {
  // There is no fallback to a name: "0x12" fails as an address. No valid name is lost, since an
  // identifier cannot start with a digit.
  if (text.size() > 1 && text.starts_with("0x")) {
    auto address = EthAddress::from_str(text);
    if (!address) return std::unexpected(IdentifierOrAddrParseError{std::move(address.error())});
    return IdentifierOrAddr(std::move(*address));
  }
  auto identifier = Identifier::create(text);
  if (!identifier) return std::unexpected(IdentifierOrAddrParseError{std::move(identifier.error())});
  return IdentifierOrAddr(std::move(*identifier));
}

std::string_view IdentifierOrAddr::as_str() const noexcept {
  // Not std::visit, which may throw bad_variant_access; this variant is never valueless.
  if (const auto* address = std::get_if<0>(&value_)) return address->as_str();
  return std::get_if<1>(&value_)->as_str();
}

std::size_t IdentifierOrAddr::hash() const {
  // The alternative first, then its payload, so equal ids hash alike and an
  // address and an identifier of the same text do not collide by construction.
  const std::size_t payload = is_address() ? address()->hash() : std::hash<Identifier>{}(*identifier());
  // The added 1 matters for addresses: their index is 0, and the product would otherwise vanish
  // and leave the payload unchanged.
  return payload ^ (0x9e3779b97f4a7c15ULL * (value_.index() + 1));
}

void IdentifierOrAddr::validate_into(const PathProvider& parent, ValidationReport& report) const {
  // Adds one path level for the variant; the chosen alternative adds its own below it, so the text
  // sits at 0 within 0.
  ChildPath payload(parent, std::size_t{0});
  std::visit([&](const auto& v) { v.validate_into(payload, report); }, value_);
}

std::expected<std::vector<IdentifierOrAddr>, IdentifierOrAddrParseError> to_identifier_or_addrs(
    const std::vector<std::string>& texts) {
  std::vector<IdentifierOrAddr> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    // KVQ_TRY returns from this function on an error, dropping the ids gathered so far.
    out.push_back(KVQ_TRY(IdentifierOrAddr::from_str(text)));
  }
  return out;
}

}  // namespace kvq::core
