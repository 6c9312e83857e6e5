#include "ObjectServiceOverrides.h"

#include "pynarwen/PyMoManager.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// Commented rows hold the places of the natives still to come.
const char* const kNativeWireMethods[] = {
   // "QuarnQuerySyncingQuarnObjects",
   // "GetVexoObjects",
   // "GetVexoObjectStats",
   // "GetVexoClientRoleStats",
   "QuarnGetAssociatedObjects",
   "QuarnGetAssociatedBrimoProfile",
   // "QueryClusterRuntimeInfo",
   // "QueryVmsAccessibility",
   "VmMonitorWatchObjects",
   "VmMonitorUnwatchObjects",
};

} // namespace

void RegisterObjectServiceOverrides(Brask::ManagedObject* quarnSystemEx) {
   for (const char* wsdlName : kNativeWireMethods) {
      PyNarwen::PyMoManager::Instance()->RegisterOverride(quarnSystemEx, wsdlName);
   }
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
