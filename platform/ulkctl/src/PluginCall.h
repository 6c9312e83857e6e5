// One call of a plug-in operation, shared by the operation families of the stand-in.
#pragma once

#include <mutex>
#include <string>

#include "InjectedFailure.h"
#include "QuarnPluginState.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnPluginSim.h"

namespace UlkCtl {
namespace Quarn {

// One call of an operation: logs it, loads a newly named host description and holds the
// state's lock; an armed failure fires before the change, or after it with ".afterChange".
class PluginCall {
 public:
  PluginCall(const char* operation, const std::string& arguments)
      : _operation(Hooked(operation)), _state(GetPluginState()), _guard(_state.lock) {
    Sim::Record(SimHost::kCallChannel, _operation + " " + arguments);
    SyncHostDescriptionLocked(_state);
    _failing = Sim::ConsumeFailure("ulkctl." + _operation);
    if (_failing && Sim::GetSetting("ulkctl." + _operation + ".afterChange") != "1") Fail();
  }

  PluginState& State() { return _state; }

  // Ends the call; the lock is released before progress is reported.
  void Done() {
    _guard.unlock();
    if (_failing) Fail();
  }

 private:
  static std::string Hooked(const char* operation) {
    RunCallHook(operation);
    return operation;
  }

  [[noreturn]] void Fail() {
    if (_guard.owns_lock()) _guard.unlock();
    ThrowInjectedFailure(_operation);
  }

  std::string _operation;
  PluginState& _state;
  std::unique_lock<std::mutex> _guard;
  bool _failing = false;
};

}  // namespace Quarn
}  // namespace UlkCtl
