#pragma once
// The build-information texts of the simulator package and of the market-data
// library: a separator and ten labelled lines whose values start in column 21.
#include <string>
#include <string_view>

namespace kvq::python {

struct BuildRecord {
  std::string_view package_version;
  std::string_view build_timestamp;
  std::string_view commit_timestamp;
  std::string_view commit_branch;
  std::string_view commit_sha;
  std::string_view commit_description;
  std::string_view compiler_name;
  std::string_view compiler_version;
  std::string_view compiler_channel;
  std::string_view target;
  std::string_view out_dir;
  std::string_view features;
  std::string_view release_tag_prefix;
};

// "v{version} [release]" when the description is the release prefix followed by the
// version tag, "v{version} [development]" otherwise.
std::string version_tag_with_kind(const BuildRecord& record);
// The fourth "/"-separated piece of the output directory from the end; "unknown" when
// there are fewer than four.
std::string build_profile(std::string_view out_dir);
std::string version_text(const BuildRecord& record);

// The records of this build.
BuildRecord simulator_build_record();
BuildRecord market_data_build_record();

}  // namespace kvq::python
