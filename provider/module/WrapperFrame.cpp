/*
 * Turns a caught native failure into a pending Python error, and brackets native calls with the
 * thread pool's blocking mark and the provider's lock. Both brackets act in the constructor and
 * undo it in the destructor, so a target that throws still releases them. An inactive bracket
 * holds a null reference and its destructor does nothing.
 */
#include "WrapperFrame.h"

#include "PyFaultConversion.h"
#include "halvek/Application.h"
#include "ulkctl/QuarnCtlException.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

void SetPyErrorFromFailure(std::exception_ptr failure, bool mapsCtlExceptions) {
   try {
      std::rethrow_exception(failure);
   } catch (const Brask::MethodFault::Exception& e) {
      SetPyFaultFromMethodFault(e);
   } catch (const Halvek::Exception& e) {
      SetPyFaultFromException(e);
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      if (mapsCtlExceptions) {
         SetPyFaultFromCtlException(e);
      } else if (!PyErr_Occurred()) {
         // An error that is already pending is kept, not overwritten.
         PyErr_SetString(PyExc_RuntimeError, FormatExceptionFault(typeid(e).name(), e.GetMessage()).c_str());
      }
   } catch (const std::exception& e) {
      // Nothing native may reach the interpreter; a failed allocation and the like end here.
      if (!PyErr_Occurred()) {
         PyErr_SetString(PyExc_RuntimeError, FormatExceptionFault(typeid(e).name(), e.what()).c_str());
      }
   } catch (...) {
      if (!PyErr_Occurred()) {
         PyErr_SetString(PyExc_RuntimeError, "unknown native exception");
      }
   }
}

WrapperFrame::BlockingBracket::BlockingBracket(bool active) {
   Halvek::Service::Application* app = Halvek::Service::GetApp();
   if (active && app != nullptr) {
      _pool = app->GetThreadPool();
      _pool->EnterBlocking();
   }
}

WrapperFrame::BlockingBracket::~BlockingBracket() {
   if (_pool) {
      _pool->LeaveBlocking();
   }
}

WrapperFrame::ProviderLock::ProviderLock(bool active) {
   if (active) {
      // Keeping the reference means the destructor unlocks the same provider, even if
      // quarnSystemProvider changes meanwhile.
      _provider = quarnSystemProvider;
      _provider->Lock();
   }
}

WrapperFrame::ProviderLock::~ProviderLock() {
   if (_provider) {
      _provider->Unlock();
   }
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
