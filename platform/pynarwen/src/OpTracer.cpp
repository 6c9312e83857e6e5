/*
 * Times a scope on the steady clock, which wall-clock changes don't affect, and logs the result as
 * it closes.
 */
#include "pynarwen/OpTracer.h"

namespace PyNarwen {

OpTracer::OpTracer(Halvek::Service::Logger* logger, const std::string& name, int level, bool newOpId,
                   bool traceStart)
   : _logger(logger != nullptr ? logger : Halvek::Service::Logger::sDefaultLogger), _name(name),
     _level(level < 0 ? Halvek::Service::kLogVerbose : level), _start(std::chrono::steady_clock::now()),
     _opId(newOpId ? new OpIdOnStack(name, OpIdOnStack::GetOpId()) : nullptr) {
   if (traceStart) {
      _logger->Log(_level, "%1 started", _name);
   }
}

// The body runs before `_opId` is destroyed, so the closing line is still logged under the
// operation's own id.
OpTracer::~OpTracer() {
   auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _start).count();
   _logger->Log(_level, "%1 done in %2 ms", _name, static_cast<long long>(ms));
}

} // namespace PyNarwen
