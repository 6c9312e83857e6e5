// The capacity-flash tag functions: synchronous provider calls in the blocking bracket, with
// kernel-control exceptions mapped.
#include "ApiWrappers.h"

#include "WrapperFrame.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// The tag functions share these options and differ only in the slot they pass.
FrameOptions TagFrameOptions(int slot) {
   FrameOptions options;
   options.slot = slot;
   options.countedWhileQuarnDisabled = true;
   options.blockingBracket = true;
   options.mapsCtlExceptions = true;
   return options;
}

using SingleDiskOperation = void (Nerra::QuarnSystemProvider::*)(const std::string&);

// Shared body of the add and remove functions: the member pointer selects the provider operation,
// and the format string carries the Python name that argument errors show.
PyObject* CallForDisk(PyObject* args, const char* format, const char* wrapperName, int slot,
                      SingleDiskOperation operation) {
   const char* disk = nullptr;
   if (!PyArg_ParseTuple(args, format, &disk)) {
      return nullptr;
   }
   // Copied because the parsed pointer refers to a buffer owned by the Python argument.
   const std::string name(disk);
   WrapperFrame frame(wrapperName, TagFrameOptions(slot));
   // The null return tells Python that an exception is set, so a false result must leave one
   // behind.
   if (!frame.Call([] {}, [&] { (quarnSystemProvider.GetPtr()->*operation)(name); })) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

} // namespace

PyObject* PyAddCapacityFlashTagForDisk(PyObject*, PyObject* args) {
   return CallForDisk(args, "s:AddCapacityFlashTagForDisk", "PyAddCapacityFlashTagForDisk", 25,
                      &Nerra::QuarnSystemProvider::AddCapacityFlashTagForDisk);
}

PyObject* PyRemoveCapacityFlashTagForDisk(PyObject*, PyObject* args) {
   return CallForDisk(args, "s:RemoveCapacityFlashTagForDisk", "PyRemoveCapacityFlashTagForDisk", 26,
                      &Nerra::QuarnSystemProvider::RemoveCapacityFlashTagForDisk);
}

PyObject* PyUpdateCapacityFlashInfo(PyObject*, PyObject* args) {
   PyObject* namesObject = nullptr;
   int state = 0;
   if (!PyArg_ParseTuple(args, "Oi:UpdateCapacityFlashInfo", &namesObject, &state)) {
      return nullptr;
   }
   WrapperFrame frame("PyUpdateCapacityFlashInfo", TagFrameOptions(-1));
   Halvek::Ref<Brask::Array<std::string>> names;
   // Conversion reads Python objects, so it is a step of its own ahead of the provider call, which
   // uses only the converted array.
   if (!frame.Convert([&] { names = NarrowArgument<Brask::Array<std::string>>(namesObject); })) {
      return nullptr;
   }
   // Any nonzero state counts as true, so 1, 2 and -1 all set the flag and only 0 clears it.
   const bool capacityFlash = state != 0;
   if (!frame.Call([] {}, [&] { quarnSystemProvider->UpdateCapacityFlashInfo(names.GetPtr(), capacityFlash); })) {
      return nullptr;
   }
   // Success is reported as True here, whereas the add and remove functions return None.
   Py_RETURN_TRUE;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
