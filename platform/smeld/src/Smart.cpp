// SMART access against the simulated host: devices and their bundles come from settings.
#include <mutex>
#include <set>
#include <string>

#include "sim/SimHost.h"
#include "smeld/SmeldSettings.h"
#include "smeld/smart.h"

struct smart_device {
  std::string name;
};

namespace {

struct Library {
  std::mutex mutex;
  bool initialized = false;
  std::set<smart_device*> open;
  // Handles that were still open at a cleanup: kept (never freed) so that a later use is seen
  // and recorded instead of reaching freed memory.
  std::set<smart_device*> revoked;
};

Library& TheLibrary() {
  static Library* library = new Library;  // outlives static destruction: callers may clean up at exit
  return *library;
}

void Record(const std::string& text) { Sim::Record("smeld", text); }

// A handle the caller may use: open, not cleaned up. The library's mutex is held.
bool Usable(Library& lib, smart_handle_t handle) {
  if (lib.revoked.count(handle)) {
    Record("used after cleanup " + handle->name);
    return false;
  }
  return lib.open.count(handle) != 0;
}

}  // namespace

extern "C" {

int smart_init(void) {
  if (Sim::ConsumeFailure("smeld.smart_init")) return SMART_IO_ERROR;
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.initialized = true;
  Record("init");
  return SMART_OK;
}

void smart_cleanup(void) {
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  for (smart_device* device : lib.open) {
    Record("left open " + device->name);
    lib.revoked.insert(device);
  }
  lib.open.clear();
  lib.initialized = false;
  Record("cleanup");
}

int smart_open(const char* device, smart_handle_t* handle) {
  if (!device || !handle) return SMART_BAD_ARGUMENT;
  *handle = nullptr;
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!lib.initialized) {
    Record(std::string("open before init ") + device);
    return SMART_NOT_INITIALIZED;
  }
  Record(std::string("open ") + device);
  if (!Sim::HasSetting(Smeld::DeviceSettingKey(device))) return SMART_NO_DEVICE;
  if (Sim::ConsumeFailure("smeld.smart_open")) return SMART_IO_ERROR;
  smart_device* opened = new smart_device{device};
  lib.open.insert(opened);
  *handle = opened;
  return SMART_OK;
}

int smart_get_param_bundle(smart_handle_t handle, smart_param_bundle_t* bundle) {
  if (!handle || !bundle) return SMART_BAD_ARGUMENT;
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!Usable(lib, handle)) return SMART_BAD_ARGUMENT;
  Record("read " + handle->name);
  if (Sim::ConsumeFailure("smeld.smart_get_param_bundle")) return SMART_IO_ERROR;
  // A device removed since it was opened no longer answers.
  if (!Sim::HasSetting(Smeld::DeviceSettingKey(handle->name))) return SMART_IO_ERROR;
  if (!Smeld::ParseBundle(Sim::GetSetting(Smeld::DeviceSettingKey(handle->name)), *bundle)) return SMART_IO_ERROR;
  return SMART_OK;
}

int smart_close(smart_handle_t handle) {
  if (!handle) return SMART_BAD_ARGUMENT;
  Library& lib = TheLibrary();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!Usable(lib, handle)) return SMART_BAD_ARGUMENT;
  lib.open.erase(handle);
  Record("close " + handle->name);
  delete handle;
  return SMART_OK;
}

}  // extern "C"
