#pragma once

// The Python bridge: its start, faults raised into Python and read back, and the current
// request's context. Call the Python-facing functions with the interpreter lock held.
#include "brask/BraskTypes.h"
#include "brask/ManagedObject.h"
#include "halvek/Backtrace.h"
#include "halvek/Ref.h"

#include <string>

// Makes the Python module "pynarwen" (data-object, reference and typed-array classes, the fault
// hierarchy) and registers it in sys.modules. True on success and when it ran before in the
// running interpreter; after Py_FinalizeEx the next interpreter gets the module made anew. False
// when the simulated host's failure switch "pynarwen.init" fires.
bool PyNarwenLib_Init();

// Makes the fault the pending Python error: an instance of the fault type's exception class
// (pynarwen.faults.<WSDL name>, derived along the fault's parents from pynarwen.MethodFault)
// carrying the fault's fields as attributes, `message` as its text and the backtrace's text as
// "nativeBacktrace" (the frames are kept; their text is made when the attribute is first read).
// A null fault raises RuntimeError.
void PyNarwen_SetFault(Brask::MethodFault* fault, const Halvek::System::Backtrace* backtrace = nullptr,
                       const std::string& message = std::string());

// Takes the pending Python error (clearing it) as a fault: a pynarwen fault exception gives its
// fault, any other exception SystemError with reason "<type>: <text>". Null when none is pending.
Halvek::Ref<Brask::MethodFault> PyNarwen_GetFault();

// The context of the request the calling thread serves (values such as "operationID"); an empty
// context when it serves none. Needs no interpreter lock.
Halvek::Ref<Brask::RequestContext> PyNarwen_GetRequestContext();
// Sets (null: clears) the calling thread's request context.
void PyNarwen_SetRequestContext(Brask::RequestContext* context);
