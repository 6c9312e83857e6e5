// Whether the objects that hold VMs' folders are accessible, per VM file path.
#pragma once

#include <string>

#include "norvex/Norvex.h"

namespace QuarnVmsAccessibility {

// A VM path as its container name ("quarn:...") and folder text; false when it does not split.
bool SplitVmPath(const std::string& path, std::string& containerName, std::string& folder);

// From the object's CONFIG_STATUS entry in the cluster; a failed look-up or decode throws
// Brask::Fault::SystemError with the status text.
bool CheckObjectAccessibility(const QUARNUUID& object, const QUARNUUID& cluster);

} // namespace QuarnVmsAccessibility
