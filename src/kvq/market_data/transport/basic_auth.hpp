#pragma once
// The HTTP Basic form of a login, as the client sends it for a URL's user-info.
#include <string>
#include <string_view>

namespace kvq::market_data {

// The token of the header "Authorization: Basic {token}": `user:password` in base64
// (standard alphabet, padded).
std::string basic_auth_token(std::string_view user, std::string_view password);

}  // namespace kvq::market_data
