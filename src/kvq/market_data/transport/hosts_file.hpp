#pragma once
// The hosts file: names the system answers from a file of its own, with no name server
// asked. Such names are looked up without waiting for a name server's turn. The file
// is read as the system's resolver reads it, and once for as long as it is unchanged.
#include <string_view>

namespace kvq::market_data {

inline constexpr std::string_view kHostsFile = "/etc/hosts";

// Whether two host names are the same: their letters compared without their case.
bool same_host_name(std::string_view a, std::string_view b);

// Whether a line of the hosts file at `path` gives `name` (as a host's name or one of
// its aliases, whatever the case of its letters). A line is read up to its first NUL
// byte and its first '#'; one whose address is not an IPv4 or IPv6 address as
// inet_pton reads it (no scope, no short or out-of-range forms) gives no name. A file
// that cannot be read lists nothing; so does one that is not a regular file (a named
// pipe, a device), which is never waited on, with a warning naming it (target
// `tessarul_io::hosts_file`) each time a new version of it is met. The file's names are kept, with what identifies
// its version (device, inode, size, modification and change times), until it changes.
bool hosts_file_lists(std::string_view name, std::string_view path = kHostsFile);

}  // namespace kvq::market_data
