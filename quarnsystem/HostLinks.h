// Reading the host's datastore links under "/dalk/volumes/".
#pragma once

#include <cstddef>
#include <string>

namespace QuarnNorvexUtil {

// One path component under the volumes folder: not empty, neither deeper ("/") nor climbing
// out of it ("..").
bool IsPlainComponent(const std::string& name);

// The target of the symbolic link at the path (mapped to the simulated host), at most
// maxBytes long; false when the path is no link or cannot be read.
bool ReadLinkTarget(const std::string& path, std::string& target, std::size_t maxBytes);

} // namespace QuarnNorvexUtil
