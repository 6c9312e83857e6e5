// The content of the simulated host's system-information tree, read from a fixture.
//
// Setting "zeph.fixture" names a text file; without it the tree has the module directory
// "/ulkModules" and no module. Each line of the file is one of
//   disk <name> <type text> [<capacity bytes>]
//   component <disk> components|recoveredComponents <name> <state> <uuid text>
//   omit <type name> <field name>        (the type description lacks that field)
// Blank lines and lines starting with "#" are ignored. The file makes module "tarsk" exist.
//
// Failures, through Sim::ConsumeFailure: "zeph.<function name>" (such as "zeph.ZEPH_Get"),
// returning the status of setting "zeph.<function name>.status" (default "Failure").
// Channel "zeph" of the event journal records each read ("get <node> <params>",
// "instances <node> <params>") and each object handed out ("+<kind>") and released ("-<kind>").
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "garvo/Zeph.h"

namespace Garvo {
namespace Zeph {

struct Component {
  std::string name;
  uint32_t state = 0;
  std::string uuid;
};

struct Disk {
  std::string name;
  std::string type;
  uint64_t capacityBytes = 0;
  std::vector<Component> components;
  std::vector<Component> recoveredComponents;
};

struct HostTree {
  bool hasTarsk = false;
  std::vector<Disk> disks;
  std::set<std::pair<std::string, std::string>> omittedFields;  // (type name, field name)

  const Disk* FindDisk(const std::string& name) const;
  Disk* FindDisk(const std::string& name);
};

// false, with the line and reason in error, for a malformed fixture.
bool ParseFixture(const std::string& text, HostTree& tree, std::string& error);

// The tree the settings describe now.
ZEPH_Status LoadHostTree(HostTree& tree);

}  // namespace Zeph
}  // namespace Garvo
