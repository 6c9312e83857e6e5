/*
 * Records the calling thread's return addresses in Capture and resolves them to text only in
 * ToString.
 */
#include "halvek/Backtrace.h"

#include <execinfo.h>

#include <cstdlib>
#include <sstream>

namespace Halvek {
namespace System {

namespace {
constexpr int kMaxFrames = 64;
}

Backtrace* Backtrace::Capture(int skipFrames) {
   void* frames[kMaxFrames];
   int count = ::backtrace(frames, kMaxFrames);
   auto* result = new Backtrace();
   // Index 0 is Capture itself, so skipFrames 2 starts at index 3; a negative value counts as 0.
   int first = 1 + (skipFrames > 0 ? skipFrames : 0);
   for (int i = first; i < count; ++i) {
      result->_frames.push_back(frames[i]);
   }
   return result;
}

std::string Backtrace::ToString() const {
   std::ostringstream out;
   if (_frames.empty()) {
      return std::string();
   }
   char** symbols = ::backtrace_symbols(const_cast<void* const*>(_frames.data()), static_cast<int>(_frames.size()));
   for (size_t i = 0; i < _frames.size(); ++i) {
      out << "#" << i << " ";
      // backtrace_symbols returns null when it cannot allocate; the bare addresses are printed
      // then.
      if (symbols != nullptr) {
         out << symbols[i];
      } else {
         out << _frames[i];
      }
      out << "\n";
   }
   // One block holds the array and its strings, so a single free releases both.
   std::free(symbols);
   return out.str();
}

} // namespace System
} // namespace Halvek
