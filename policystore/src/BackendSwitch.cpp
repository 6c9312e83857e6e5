#include "BrimoBackend.h"

#include "ConfigFileBackend.h"
#include "TelmicBackend.h"
#include "garvo/FeatureList.h"

namespace KivoBrimo {
namespace {

// Entry 62 of the host's feature-switch table: on selects the configuration store.
constexpr unsigned kConfigStoreSwitch = 62;

}  // namespace

BrimoBackend& SelectedBackend() {
  static TelmicBackend configStore;
  static ConfigFileBackend configFile;
  if (FeatureList_IsEnabled(kConfigStoreSwitch)) return configStore;
  return configFile;
}

}  // namespace KivoBrimo
