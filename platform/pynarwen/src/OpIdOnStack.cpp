/*
 * Swaps the thread's operation id in the log context for a joined one, and uses what the
 * constructor saved to undo that; nested scopes must close in reverse order.
 */
#include "pynarwen/OpIdOnStack.h"

#include "halvek/LogContext.h"

namespace PyNarwen {

namespace {

std::string JoinOpId(const std::string& prefix, const std::string& opId) {
   if (prefix.empty()) {
      return opId;
   }
   if (opId.empty()) {
      return prefix;
   }
   return prefix + "-" + opId;
}

// An empty id from GetOpId can also mean no id, so the destructor needs this key check to choose
// between restoring and clearing.
bool HasOpId() {
   Halvek::Service::LogContextValues values = Halvek::Service::CaptureLogContext();
   return values.count(Halvek::Service::kOpIdKey) != 0;
}

} // namespace

OpIdOnStack::OpIdOnStack(const std::string& prefix, const std::string& opId)
   : _previous(Halvek::Service::GetOpId()), _hadPrevious(HasOpId()) {
   Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, JoinOpId(prefix, opId));
}

OpIdOnStack::~OpIdOnStack() {
   if (_hadPrevious) {
      Halvek::Service::SetLogContext(Halvek::Service::kOpIdKey, _previous);
   } else {
      Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
   }
}

std::string OpIdOnStack::GetOpId() { return Halvek::Service::GetOpId(); }

} // namespace PyNarwen
