/*
 * Sets up the process's logging from two environment variables, with a UTF-8 check that decides
 * whether NO_COLOR counts. Activation parses the filter, reports its warnings, installs the
 * subscriber and only then logs a first event, which passes through the filter just installed.
 */
#include "kvq/log/activate.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kvq/log/log.hpp"

namespace kvq::log {
namespace {

// Length of the UTF-8 sequence that `lead` starts, and the range of its second byte.
struct SequenceShape {
  int length;
  unsigned char second_min, second_max;
};

// The narrowed second-byte ranges reject overlong forms (after 0xE0 and 0xF0) and code points
// above U+10FFFF (after 0xF4). Continuation bytes, 0xC0, 0xC1 and bytes above 0xF4 start no
// sequence.
std::optional<SequenceShape> shape_of(unsigned char lead) {
  if (lead < 0x80) return SequenceShape{1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return SequenceShape{2, 0x80, 0xBF};
  if (lead == 0xE0) return SequenceShape{3, 0xA0, 0xBF};
  // Has to come before the 0xE1 to 0xEF test, which would accept 0xED with the wider range.
  if (lead == 0xED) return SequenceShape{3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return SequenceShape{3, 0x80, 0xBF};
  if (lead == 0xF0) return SequenceShape{4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return SequenceShape{4, 0x80, 0xBF};
  if (lead == 0xF4) return SequenceShape{4, 0x80, 0x8F};
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto shape = shape_of(static_cast<unsigned char>(text[i]));
    // Catches a sequence cut short by the end of the text, so the loop below never reads past it:
    // 0xE2 with one byte after it needs 3 and has 2.
    if (!shape || text.size() - i < static_cast<std::size_t>(shape->length)) return false;
    for (int k = 1; k < shape->length; ++k) {
      auto byte = static_cast<unsigned char>(text[i + k]);
      // Only the second byte's range depends on the lead: 0xE0 0x80 fails here because 0x80 is
      // below 0xA0.
      auto low = k == 1 ? shape->second_min : 0x80, high = k == 1 ? shape->second_max : 0xBF;
      if (byte < low || byte > high) return false;
    }
    i += static_cast<std::size_t>(shape->length);
  }
  return true;
}

}  // namespace

bool colour_disabled_by(const char* no_color) noexcept {
  return no_color != nullptr && *no_color != '\0' && is_valid_utf8(no_color);
}

std::expected<void, SetGlobalDefaultError> activate_from_env() {
  const bool writes_nowhere = !is_open(STDOUT_FILENO);
  Format format(!colour_disabled_by(std::getenv("NO_COLOR")));
  const char* directives = std::getenv(kFilterVariable);
  ParsedFilter parsed = parse_filter(directives == nullptr ? "" : directives);
  const std::unique_ptr<Writer> errors = writer_to_descriptor_if_open(STDERR_FILENO);
  for (const std::string& warning : parsed.warnings) (void)errors->write(warning + "\n");
  // Read now because the filter is moved away by the install below.
  LevelFilter level = parsed.filter.max_level_hint();
  if (auto installed = install_global(std::move(parsed.filter), std::move(format)); !installed) return installed;
  if (writes_nowhere) (void)errors->write(std::string(kNowhereWarning) + "\n");
  KVQ_INFO("kvq_sdk::kvq_sdk", "Log enabled with level: {}", name(level));
  return {};
}

}  // namespace kvq::log
