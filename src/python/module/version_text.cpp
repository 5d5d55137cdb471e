/*
 * Lays out a BuildRecord as the text that the full-version functions return. The record functions
 * at the end fill it through this_build, each with its own version, features and tag prefix, and
 * version_text derives the release kind and the profile while formatting. The record holds only
 * views, so the strings behind it have to outlive it.
 */
#include "module/version_text.hpp"

#include <fmt/format.h>

#include <vector>

#include "build_info.hpp"

namespace kvq::python {
namespace {

// Pads the label to 20 characters: "Target:" has 7 and gets 13 spaces. A longer label is not cut
// and pushes its value to the right.
std::string line(std::string_view label, std::string_view value) { return fmt::format("{:<20}{}", label, value); }

}  // namespace

// With version 0.6.7 and prefix "simulator-", only the description "simulator-v0.6.7" gives
// "v0.6.7 [release]"; anything after the tag makes it "[development]".
std::string version_tag_with_kind(const BuildRecord& record) {
  std::string tag = fmt::format("v{}", record.package_version);
  bool release = record.commit_description == fmt::format("{}{}", record.release_tag_prefix, tag);
  return fmt::format("{} [{}]", tag, release ? "release" : "development");
}

// For "/w/target/release/build/x/out" the pieces end in "release", "build", "x", "out", so the
// result is "release". A leading slash adds an empty first piece, which counts towards the four.
std::string build_profile(std::string_view out_dir) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = out_dir.find('/', start);
    // For the last piece `slash` is npos, and the huge length that results is clipped by substr to
    // the end of the string.
    pieces.push_back(out_dir.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.size() < 4) return "unknown";
  return std::string(pieces[pieces.size() - 4]);
}

std::string version_text(const BuildRecord& r) {
  std::vector<std::string> lines{
      std::string(61, '-'),
      line("Package semver:", version_tag_with_kind(r)),
      line("Build timestamp:", r.build_timestamp),
      line("Commit timestamp:", r.commit_timestamp),
      line("Commit branch:", r.commit_branch),
      line("Commit SHA:", r.commit_sha),
      line("Commit description:", r.commit_description),
      line(fmt::format("{} version:", r.compiler_name), fmt::format("{} [{}]", r.compiler_version, r.compiler_channel)),
      line("Target:", r.target),
      line("Profile:", build_profile(r.out_dir)),
      line("Features:", r.features),
  };
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The line break goes between lines only, so the text does not end with one.
    if (i != 0) text += '\n';
    text += lines[i];
  }
  return text;
}

namespace {
BuildRecord this_build(std::string_view version, std::string_view features, std::string_view prefix) {
  namespace b = kvq::build_info;
  return BuildRecord{.package_version = version,
                     .build_timestamp = b::build_timestamp,
                     .commit_timestamp = b::commit_timestamp,
                     .commit_branch = b::commit_branch,
                     .commit_sha = b::commit_sha,
                     .commit_description = b::commit_description,
                     .compiler_name = b::compiler_name,
                     .compiler_version = b::compiler_version,
                     .compiler_channel = b::compiler_channel,
                     .target = b::target,
                     .out_dir = b::out_dir,
                     .features = features,
                     .release_tag_prefix = prefix};
}
}  // namespace

BuildRecord simulator_build_record() { return this_build("0.6.7", "default,evm", "simulator-"); }
BuildRecord market_data_build_record() { return this_build("0.10.1", "default", ""); }

}  // namespace kvq::python
