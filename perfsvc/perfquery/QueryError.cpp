/*
 * Turns native failures into pending Python errors: one path builds a RuntimeError from a message
 * and a database code, the other rethrows a stored exception and sets a fault or error according
 * to its type. Callers then return null to Python.
 */
#include "QueryError.h"

#include "brask/BraskTypes.h"
#include "halvek/Exception.h"
#include "pynarwen/PyNarwen.h"

#include <string>
#include <typeinfo>

namespace QuarnPerfQuery {

namespace {

std::string TypeNameText(const std::type_info& type) {
   // A leading '*' in the type name is skipped: "*Abc" gives "Abc".
   const char* name = type.name();
   return std::string(name[0] == '*' ? name + 1 : name);
}

void SetPyFaultFromMethodFault(const Brask::MethodFault::Exception& e) {
   PyNarwen_SetFault(e.GetFault(), e.GetBacktrace(), e.GetMessage());
}

void SetPyFaultFromException(const Halvek::Exception& e) {
   Halvek::Ref<Brask::Fault::RuntimeFault> fault(new Brask::Fault::RuntimeFault());
   PyNarwen_SetFault(fault.GetPtr(), e.GetBacktrace(), TypeNameText(typeid(e)) + ": " + e.GetMessage());
}

void SetPyFaultFromStdException(const std::exception& e) {
   Halvek::Ref<Brask::Fault::RuntimeFault> fault(new Brask::Fault::RuntimeFault());
   PyNarwen_SetFault(fault.GetPtr(), nullptr, TypeNameText(typeid(e)) + ": " + e.what());
}

} // namespace

// Code 5 with "Failed to execute query" gives "Failed to execute query. DB error code: 5, please
// check log file for details".
void RaiseQueryError(const char* message, int code) {
   std::string text(message);
   if (code != 0) {
      text += ". DB error code: " + std::to_string(code) + ", please check log file for details";
   } else {
      text += " Please check log file for details";
   }
   PyErr_SetString(PyExc_RuntimeError, text.c_str());
}

void SetPythonErrorFromException(std::exception_ptr failure) {
   try {
      // The pointer must not be null, so callers test it first.
      std::rethrow_exception(failure);
   } catch (const Brask::MethodFault::Exception& e) {
      // Set without looking for a Python error already pending, unlike the cases below.
      SetPyFaultFromMethodFault(e);
   } catch (const Halvek::Exception& e) {
      if (!PyErr_Occurred()) {
         SetPyFaultFromException(e);
      }
   } catch (const std::exception& e) {
      if (!PyErr_Occurred()) {
         SetPyFaultFromStdException(e);
      }
   } catch (...) {
      // Nothing may unwind into the interpreter.
      if (!PyErr_Occurred()) {
         PyErr_SetString(PyExc_RuntimeError, "Unknown native failure");
      }
   }
}

} // namespace QuarnPerfQuery
