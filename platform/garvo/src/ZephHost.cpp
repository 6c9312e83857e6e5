/*
 * Turns the fixture named by a setting into a HostTree. LoadHostTree reads the whole file,
 * ParseFixture splits it into lines and words, and ParseLine adds each line's content to the tree.
 * Lines take effect in order, so a disk must be declared before its components. Parsing stops at
 * the first bad line, and the reason goes to the journal.
 */
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "garvo/ZephHost.h"
#include "sim/SimHost.h"

namespace Garvo {
namespace Zeph {

namespace {

constexpr ZEPH_Status kFailure = 0x0bad0001;
constexpr ZEPH_Status kIoError = 0x0bad000a;

// Accepts the whole text or nothing, up to max. Base 0 lets the prefix choose the radix: "0x10" is
// 16 and "010" is 8.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
  // strtoull would accept a minus sign and wrap the value round to a large positive one.
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  // strtoull reports overflow through errno and does not clear it on success.
  errno = 0;
  out = std::strtoull(text.c_str(), &end, 0);
  return errno == 0 && end && *end == '\0' && out <= max;
}

// Stores the reason and returns false, so a caller can refuse in one statement.
bool Refuse(std::string& why, const std::string& text) {
  why = text;
  return false;
}

// Expects at least one word. Each entry is added after its checks pass, so a refused line adds
// nothing.
bool ParseLine(const std::vector<std::string>& words, HostTree& tree, std::string& why) {
  const std::string& verb = words[0];
  if (verb == "disk") {
    if (words.size() < 3 || words.size() > 4) return Refuse(why, "disk <name> <type> [<capacity>]");
    if (tree.FindDisk(words[1])) return Refuse(why, "disk " + words[1] + " twice");
    Disk disk;
    disk.name = words[1];
    disk.type = words[2];
    if (words.size() == 4 && !ParseUnsigned(words[3], UINT64_MAX, disk.capacityBytes)) return Refuse(why, "capacity");
    tree.disks.push_back(disk);
    return true;
  }
  if (verb == "component") {
    if (words.size() != 6) return Refuse(why, "component <disk> <list> <name> <state> <uuid>");
    // Points into tree.disks, so it must not be kept across a later disk line, which may move the
    // elements.
    Disk* disk = tree.FindDisk(words[1]);
    if (!disk) return Refuse(why, "unknown disk " + words[1]);
    std::vector<Component>* list = words[2] == "components"            ? &disk->components
                                   : words[2] == "recoveredComponents" ? &disk->recoveredComponents
                                                                       : nullptr;
    if (!list) return Refuse(why, "unknown list " + words[2]);
    Component component;
    component.name = words[3];
    uint64_t state;
    if (!ParseUnsigned(words[4], UINT32_MAX, state)) return Refuse(why, "state");
    component.state = static_cast<uint32_t>(state);
    component.uuid = words[5];
    list->push_back(component);
    return true;
  }
  if (verb == "omit") {
    if (words.size() != 3) return Refuse(why, "omit <type> <field>");
    // The names are not checked against known types, and repeating a pair has no effect.
    tree.omittedFields.insert({words[1], words[2]});
    return true;
  }
  return Refuse(why, "unknown line");
}

}  // namespace

const Disk* HostTree::FindDisk(const std::string& name) const {
  for (const Disk& disk : disks) {
    if (disk.name == name) return &disk;
  }
  return nullptr;
}

Disk* HostTree::FindDisk(const std::string& name) {
  return const_cast<Disk*>(static_cast<const HostTree*>(this)->FindDisk(name));
}

// Replaces whatever the tree held. On failure it keeps the lines read before the bad one.
bool ParseFixture(const std::string& text, HostTree& tree, std::string& error) {
  tree = HostTree();
  tree.hasTarsk = true;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string word; split >> word;) words.push_back(word);
    // Skipped lines still count, so the reported number matches the file.
    if (words.empty() || words[0][0] == '#') continue;
    std::string why;
    if (!ParseLine(words, tree, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

ZEPH_Status LoadHostTree(HostTree& tree) {
  tree = HostTree();
  std::string path = Sim::GetSetting("zeph.fixture");
  // Without a fixture the call succeeds with hasTarsk false; an empty file instead gives the
  // module with no disks.
  if (path.empty()) return 0;
  std::ifstream file(path);
  if (!file) {
    Sim::Record("zeph", "cannot read fixture " + path);
    return kIoError;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  if (!ParseFixture(text.str(), tree, error)) {
    Sim::Record("zeph", "fixture " + path + " " + error);
    return kFailure;
  }
  return 0;
}

}  // namespace Zeph
}  // namespace Garvo
