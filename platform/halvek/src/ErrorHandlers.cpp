/*
 * Makes a dying process say why on standard error. InstallErrorHandlers registers one handler for
 * uncaught exceptions, which also logs the reason and then aborts, and one for four fatal signals,
 * which writes a stack trace and raises the signal again.
 */
#include "halvek/Application.h"

#include "halvek/Backtrace.h"
#include "halvek/Exception.h"
#include "halvek/Logger.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

namespace Halvek {
namespace System {

namespace {

void WriteRaw(const char* text) {
   ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
   (void)ignored;
}

// Only async-signal-safe calls here.
void OnFatalSignal(int signal) {
   WriteRaw("Fatal signal: ");
   WriteRaw(strsignal(signal));
   WriteRaw("\n");
   void* frames[64];
   const int count = ::backtrace(frames, 64);
   ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
   ::signal(signal, SIG_DFL);
   ::raise(signal);
}

void OnTerminate() {
   std::string what = "no active exception";
   // Rethrowing is the way to learn the type of the current exception. An Exception is matched
   // first because it can also tell where it arose.
   if (std::exception_ptr current = std::current_exception()) {
      try {
         std::rethrow_exception(current);
      } catch (const Exception& e) {
         what = DemangleTypeName(e.GetTypeName()) + ": " + e.GetMessage() + "\n" + e.Where();
      } catch (const std::exception& e) {
         what = DemangleTypeName(typeid(e).name()) + ": " + e.what();
      } catch (...) {
         what = "unknown exception";
      }
   }
   Service::Logger::sDefaultLogger->Log(Service::kLogError, "Terminating: %1", what);
   WriteRaw("Terminating: ");
   WriteRaw(what.c_str());
   WriteRaw("\n");
   // SIGABRT is not among the signals hooked below, so this abort does not run OnFatalSignal.
   std::abort();
}

} // namespace

void InstallErrorHandlers() {
   // Later calls do nothing, so a terminate handler set after the first call stays in place.
   static std::once_flag once;
   std::call_once(once, [] {
      std::set_terminate(&OnTerminate);
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = &OnFatalSignal;
      sigemptyset(&action.sa_mask);
      // The signal's action goes back to the default as the handler is entered, so a second fault
      // of the same kind inside it ends the process instead of recursing.
      action.sa_flags = SA_RESETHAND;
      for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
         struct sigaction previous;
         // Leave handlers that someone (a sanitizer, the interpreter) put in place.
         if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
            ::sigaction(signal, &action, nullptr);
         }
      }
   });
}

} // namespace System
} // namespace Halvek
