/*
 * Builds the base64 token of a login, then derives its other spellings from that one token by
 * swapping characters and trimming the padding.
 */
#include "kvq/market_data/transport/basic_auth.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kvq::market_data {

std::string basic_auth_token(std::string_view user, std::string_view password) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string login(user);
  login += ':';
  login += password;
  std::string out;
  // Four characters for each started group of three bytes: a 4-byte login takes (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((login.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < login.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, login.size() - i);
    std::uint32_t group = 0;
    // Missing bytes of the last group enter as zero bits.
    for (std::size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<unsigned char>(login[i + k]) : 0U);
    // n bytes fill n + 1 characters, the rest is padding: one byte gives two characters and "==".
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3FU] : '=';
  }
  return out;
}

std::vector<std::string> basic_auth_forms(std::string_view user, std::string_view password) {
  const std::string sent = basic_auth_token(user, password);
  std::string url_safe = sent;
  std::replace(url_safe.begin(), url_safe.end(), '+', '-');
  std::replace(url_safe.begin(), url_safe.end(), '/', '_');
  std::vector<std::string> forms;
  const auto add = [&](std::string form) {
    // Forms coincide when the token has no padding or neither '+' nor '/'.
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
  };
  for (const std::string& padded : {sent, url_safe}) {
    add(padded);
    add(padded.substr(0, padded.find_last_not_of('=') + 1));
  }
  return forms;
}

}  // namespace kvq::market_data
