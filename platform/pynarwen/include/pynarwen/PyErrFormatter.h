#pragma once

#include <string>

namespace PyNarwen {

// The pending Python error as "<type>: <text>", leaving it pending; empty when none is.
class PyErrFormatter {
public:
   static std::string Format();
};

} // namespace PyNarwen
