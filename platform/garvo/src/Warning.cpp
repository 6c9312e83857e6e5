/*
 * Formats a warning once, then sends the same text to standard error and to the journal; if
 * formatting fails, the raw format is reported instead.
 */
#include "garvo/Warning.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "FormatText.h"
#include "sim/SimHost.h"

extern "C" void Warning(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = Garvo::FormatText(text, format, args);
  va_end(args);
  if (!formatted) text = std::string("(unformattable warning: ") + (format ? format : "null") + ")\n";
  std::fputs(text.c_str(), stderr);
  Sim::Record("garvo.warning", text);
}
