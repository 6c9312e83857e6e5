#pragma once

#include <string>

namespace PyNarwen {

// Makes an operation id the calling thread's current one (the log context's "opID") for the
// life of the scope, and restores the previous id when the scope closes, also on unwinding.
// The new id is `prefix` and `opId` joined by "-", or whichever of the two is not empty.
class OpIdOnStack {
public:
   OpIdOnStack(const std::string& prefix, const std::string& opId);
   ~OpIdOnStack();
   OpIdOnStack(const OpIdOnStack&) = delete;
   OpIdOnStack& operator=(const OpIdOnStack&) = delete;

   // The calling thread's current operation id; empty when there is none.
   static std::string GetOpId();

private:
   std::string _previous;
   bool _hadPrevious;
};

} // namespace PyNarwen
