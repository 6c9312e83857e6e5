#include "ColumnPieces.h"

namespace QuarnPerfQuery {

void ColumnPieces::Add(const char* value) {
   // One look at each byte: the length, the commas and whether all of it is ASCII. Values are
   // short numbers nearly always, too short for a library call per question to pay.
   std::size_t length = 0;
   std::size_t commas = 0;
   unsigned char high = 0;
   if (value != nullptr) {
      for (unsigned char c; (c = static_cast<unsigned char>(value[length])) != '\0'; ++length) {
         high |= c;
         commas += c == ',';
      }
   }
   if (length == 0 && _count == 0) {
      return;  // nothing before it: no comma would have been written for it
   }
   // The terminating NUL is copied too and becomes the comma after the value.
   _bytes.append(length != 0 ? value : "", length + 1);
   _bytes.back() = ',';
   _count += commas + 1;
   _high |= high;
}

} // namespace QuarnPerfQuery
