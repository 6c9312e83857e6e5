/*
 * Formats in two passes, one to measure and one to write, each on its own va_copy because
 * vsnprintf uses up the list it is given.
 */
#include "FormatText.h"

#include <cstdio>

namespace Garvo {

bool FormatText(std::string& text, const char* format, va_list args) {
  text.clear();
  if (!format) return false;
  va_list measure;
  va_copy(measure, args);
  int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed < 0) return false;
  // Leaves room for the terminator, which is trimmed off afterwards.
  text.resize(static_cast<size_t>(needed) + 1);
  va_list write;
  va_copy(write, args);
  int written = std::vsnprintf(&text[0], text.size(), format, write);
  va_end(write);
  if (written != needed) {
    text.clear();
    return false;
  }
  text.resize(static_cast<size_t>(needed));
  return true;
}

}  // namespace Garvo
