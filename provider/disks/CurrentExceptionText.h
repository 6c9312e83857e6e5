// The text of the exception being handled, for a log line: the platform's, the storage
// library's and the standard ones. Call it only inside a catch block.
#pragma once

#include <string>

namespace Nerra {

std::string DescribeCurrentException();

} // namespace Nerra
