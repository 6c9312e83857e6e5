// The host configuration file as a tree of branches. Changes stay in memory until Write;
// Write replaces the file as a whole (a new file renamed over the old one), so a reader
// sees either the old content or the new, never a part.
#pragma once

#include <memory>
#include <string>

#include "ulkctl/ConfigTree.h"

namespace UlkCtl {
namespace Config {

class ConfigFile {
 public:
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  virtual ~ConfigFile();

  // The branch at a path such as "/Brimo/Policy-Info"; created empty when the file has none.
  std::shared_ptr<ConfigBranch> GetBranch(const std::string& path);

  virtual void Write();
  virtual void Unlock();

  const std::string& GetPath() const { return _path; }

 protected:
  explicit ConfigFile(std::string path);

  // Reads the file; a missing file is an empty one. Throws ConfigFileException when the
  // file cannot be read or holds a malformed line.
  void Load();

  // Removes what a writer killed between creating and renaming its temporary file left
  // beside the file. Only a holder of the file's lock may call it: no other writer runs then.
  void RemoveStaleTemporaries();

 private:
  std::string _path;
  std::shared_ptr<ConfigBranch> _root;
};

}  // namespace Config
}  // namespace UlkCtl
