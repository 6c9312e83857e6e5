#pragma once

#include "brask/Any.h"
#include "halvek/Ref.h"

#include <string>

namespace QuarnPerfQuery {

// The object held by a result file in whole-object form. A platform file exception when the
// path is not a regular file with content or cannot be read.
Halvek::Ref<Brask::Any> ReadResultFile(const std::string& path);

} // namespace QuarnPerfQuery
