#pragma once

#include "halvek/Logger.h"
#include "pynarwen/OpIdOnStack.h"

#include <chrono>
#include <memory>
#include <string>

namespace PyNarwen {

// Traces one operation: "<name> started" when asked, and "<name> done in <ms> ms" when the scope
// closes. `level` -1 logs at level 6. With `newOpId`, the operation runs under an operation-id
// scope named after it.
class OpTracer {
public:
   OpTracer(Halvek::Service::Logger* logger, const std::string& name, int level = -1, bool newOpId = false,
            bool traceStart = false);
   ~OpTracer();
   OpTracer(const OpTracer&) = delete;
   OpTracer& operator=(const OpTracer&) = delete;

private:
   Halvek::Service::Logger* _logger;
   std::string _name;
   int _level;
   std::chrono::steady_clock::time_point _start;
   std::unique_ptr<OpIdOnStack> _opId;
};

} // namespace PyNarwen
