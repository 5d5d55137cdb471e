#pragma once
// The HTTP Basic form of a login, as the client sends it for a URL's user-info, and the
// forms a server may echo it in.
#include <string>
#include <string_view>
#include <vector>

namespace kvq::market_data {

// The token of the header "Authorization: Basic {token}": `user:password` in base64
// (standard alphabet, padded).
std::string basic_auth_token(std::string_view user, std::string_view password);

// Every form of that token that decodes to the login: as sent, without its "=" padding,
// and in the URL-safe alphabet ("-" and "_" for "+" and "/"), padded or not. Each form
// once.
std::vector<std::string> basic_auth_forms(std::string_view user, std::string_view password);

}  // namespace kvq::market_data
