// The faults the object services raise for a bad argument and for an unknown datastore, and
// the text of a failure they log.
#pragma once

#include <exception>
#include <string>

namespace QuarnNorvexUtil {

[[noreturn]] void ThrowInvalidArgument(const std::string& invalidProperty);
[[noreturn]] void ThrowInvalidDatastore(const std::string& name);

// The message of a caught failure, for a log line.
std::string FailureText(std::exception_ptr failure);

} // namespace QuarnNorvexUtil
