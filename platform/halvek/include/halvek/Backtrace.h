#pragma once

#include "halvek/ObjectImpl.h"

#include <string>
#include <vector>

namespace Halvek {
namespace System {

// The call stack at the moment of capture; symbols are resolved only when printed.
class Backtrace : public ObjectImpl {
public:
   // Leaves out the given number of innermost frames besides Capture's own.
   static Backtrace* Capture(int skipFrames = 0);

   const std::vector<void*>& GetFrames() const noexcept { return _frames; }
   std::string ToString() const override;

private:
   std::vector<void*> _frames;
};

} // namespace System
} // namespace Halvek
