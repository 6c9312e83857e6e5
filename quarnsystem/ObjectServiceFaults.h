// The faults the object services raise for a bad argument and for an unknown datastore.
#pragma once

#include <string>

namespace QuarnNorvexUtil {

[[noreturn]] void ThrowInvalidArgument(const std::string& invalidProperty);
[[noreturn]] void ThrowInvalidDatastore(const std::string& name);

} // namespace QuarnNorvexUtil
