// The frame every Python-facing wrapper follows: convert under the interpreter lock, release it
// for the native work (accounting, log line, target call), take it back, and turn any native
// failure into the pending Python error.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Dispatcher.h"
#include "ModuleState.h"
#include "brask/Brask.h"
#include "halvek/Exception.h"
#include "halvek/Ref.h"
#include "pynarwen/InterpreterLock.h"
#include "pynarwen/PyConvert.h"

#include <exception>
#include <type_traits>
#include <typeinfo>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

struct FrameOptions {
   int slot = -1;                          // call-counter slot; -1: not counted
   bool countedWhileQuarnDisabled = false;
   bool blockingBracket = false;
   bool providerLock = false;
   bool mapsCtlExceptions = false;
};

// Sets the Python error for a failure caught by the frame; call with the interpreter lock held.
void SetPyErrorFromFailure(std::exception_ptr failure, bool mapsCtlExceptions);

// A Python value as the object-model type the target expects: None gives null, any other type
// throws the platform's type mismatch. Call with the interpreter lock held.
template <typename T>
Halvek::Ref<T> NarrowArgument(PyObject* object) {
   Halvek::Ref<Brask::Any> value = PyObject_AsBraskAny(object);
   if (!value) {
      return nullptr;
   }
   T* narrowed = dynamic_cast<T*>(value.GetPtr());
   if constexpr (std::is_base_of<Brask::ArrayBase, T>::value) {
      // An empty list names no element type; it is an empty array of any.
      const auto* array = dynamic_cast<const Brask::ArrayBase*>(value.GetPtr());
      if (narrowed == nullptr && array != nullptr && array->GetLength() == 0) {
         return new T();
      }
   }
   if (narrowed == nullptr) {
      const Brask::Any& actual = *value;
      Halvek::ThrowTypeMismatchException(typeid(T), typeid(actual));
   }
   return narrowed;
}

class WrapperFrame {
public:
   WrapperFrame(const char* wrapperName, const FrameOptions& options) : _name(wrapperName), _options(options) {}

   const char* GetName() const noexcept { return _name; }

   // Step 2: with the interpreter lock held. False with the Python error pending on failure.
   template <typename Conversion>
   bool Convert(Conversion&& convert) {
      try {
         convert();
         return true;
      } catch (const PyNarwen::ThreadEnd&) {
         throw;
      } catch (...) {
         SetPyErrorFromFailure(std::current_exception(), _options.mapsCtlExceptions);
         return false;
      }
   }

   // Steps 3 to 9: `logLine` runs after the accounting, `target` under the provider lock when
   // the options ask for it. False with the Python error pending on failure.
   template <typename LogLine, typename Target>
   bool Call(LogLine&& logLine, Target&& target) {
      const std::exception_ptr failure = PyNarwen::RunWithoutInterpreterLock([&] {
         BlockingBracket bracket(_options.blockingBracket);
         if (_options.slot >= 0) {
            AccountApiCall(_name, _options.slot, _options.countedWhileQuarnDisabled);
         }
         logLine();
         ProviderLock lock(_options.providerLock);
         target();
      });
      if (failure) {
         SetPyErrorFromFailure(failure, _options.mapsCtlExceptions);
         return false;
      }
      return true;
   }

private:
   class BlockingBracket {
   public:
      explicit BlockingBracket(bool active);
      ~BlockingBracket();
      BlockingBracket(const BlockingBracket&) = delete;
      BlockingBracket& operator=(const BlockingBracket&) = delete;

   private:
      Halvek::Ref<Halvek::System::ThreadPool> _pool;
   };

public:
   // Holds the provider's lock for its scope; wrappers that lock per call use it directly.
   class ProviderLock {
   public:
      explicit ProviderLock(bool active);
      ~ProviderLock();
      ProviderLock(const ProviderLock&) = delete;
      ProviderLock& operator=(const ProviderLock&) = delete;

   private:
      Halvek::Ref<Nerra::QuarnSystemProvider> _provider;
   };

private:
   const char* _name;
   FrameOptions _options;
};

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
