// printf-style formatting into a std::string, shared by the library's own units.
#pragma once

#include <cstdarg>
#include <string>

namespace Garvo {

// False on a formatting error; text is then left empty.
bool FormatText(std::string& text, const char* format, va_list args);

}  // namespace Garvo
