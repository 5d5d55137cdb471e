#pragma once
// The hosts file: names the system answers from a file of its own, with no name server
// asked. Such names are looked up without waiting for a name server's turn.
#include <string_view>

namespace kvq::market_data {

inline constexpr std::string_view kHostsFile = "/etc/hosts";

// Whether two host names are the same: their letters compared without their case.
bool same_host_name(std::string_view a, std::string_view b);

// Whether a line of the hosts file at `path` gives `name` (as a host's name or one of
// its aliases, whatever the case of its letters). A file that cannot be read lists
// nothing.
bool hosts_file_lists(std::string_view name, std::string_view path = kHostsFile);

}  // namespace kvq::market_data
