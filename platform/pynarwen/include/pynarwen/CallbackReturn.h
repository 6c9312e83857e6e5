// Native code that ran a caller's Python callback takes control back here. Where the callback
// forked from a process with other threads, the child cannot use the modules
// (halvek/ForkedChild.h): the native work after the callback does not go on there. Elsewhere these
// do nothing. With the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace PyNarwen {

// On the thread of a module call: the call's RuntimeError is set, in place of any error the
// callback left, and a ForkedChildRefusal thrown, which the call returns as that error.
void RefuseCallInForkedChild();

// Where the pool's work runs (a pool thread, or the thread that drives a manual pool), with no
// call of its own waiting for the callback: the RuntimeError is reported as unraisable (for
// `callback`) and the child ends with status 1, since its thread would go back to the parent's
// work.
void EndPoolCallbackInForkedChild(PyObject* callback);

} // namespace PyNarwen
