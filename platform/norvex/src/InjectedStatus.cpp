/*
 * Lets a test watch or fail a library call. The call's hook runs first, then an armed host failure
 * is consumed; without one the caller's status stays untouched and the real work goes on.
 */
#include "InjectedStatus.h"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "norvex/Norvex.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

namespace Norvex {

namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

Test::CallHook& Hook() {
  static Test::CallHook hook;
  return hook;
}

}  // namespace

void Test::SetCallHook(const CallHook& hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = hook;
}

bool InjectedStatus(const char* call, int32_t& status) {
  Test::CallHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook();
  }
  // Outside every lock of the directory, so that the hook may change entries.
  if (hook) hook(call);
  const std::string name = std::string("norvex.") + call;
  if (!Sim::ConsumeFailure(name)) return false;
  const std::string text = Sim::GetSetting(name + ".status");
  // Base 0 accepts decimal and hexadecimal. Parsing in 64 bits before narrowing lets 0xffffffff
  // arrive as -1.
  status = text.empty() ? NORVEX_FAILURE : static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 0));
  Sim::Record("norvex", std::string(call) + " failed on purpose");
  return true;
}

}  // namespace Norvex
