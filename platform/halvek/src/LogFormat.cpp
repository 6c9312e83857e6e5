/*
 * Fills numbered placeholders in a message: %1 stands for the first argument, %% for a percent
 * sign, and a placeholder that names no argument stays as written.
 */
#include "halvek/LogFormat.h"

#include <cctype>

namespace Halvek {
namespace Service {

std::string ExpandTemplate(const std::string& format, const std::vector<std::string>& args) {
   std::string out;
   out.reserve(format.size() + 16 * args.size());
   for (std::size_t i = 0; i < format.size(); ++i) {
      const char c = format[i];
      if (c != '%' || i + 1 >= format.size()) {
         out += c;
         continue;
      }
      if (format[i + 1] == '%') {
         out += '%';
         ++i;
         continue;
      }
      std::size_t end = i + 1;
      std::size_t number = 0;
      // The longest run of digits that still names an argument: "%10" is the tenth only with ten.
      while (end < format.size() && std::isdigit(static_cast<unsigned char>(format[end]))) {
         const std::size_t next = number * 10 + static_cast<std::size_t>(format[end] - '0');
         // With two arguments, "%10" stops after the 1 and gives the first argument followed by
         // "0".
         if (number != 0 && next > args.size()) {
            break;
         }
         number = next;
         ++end;
      }
      // Only the percent sign is copied here; the digits after it follow as ordinary characters.
      if (end == i + 1 || number == 0 || number > args.size()) {
         out += c;
         continue;
      }
      out += args[number - 1];
      // The loop's own increment moves on to end. Inserted text is not scanned again, so a percent
      // sign in an argument stays as it is.
      i = end - 1;
   }
   return out;
}

} // namespace Service
} // namespace Halvek
