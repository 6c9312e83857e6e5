// The host configuration file opened under its lock: construction waits for the lock and
// reads the file; the lock is held until Unlock (or destruction). A pass that ends without
// Write leaves the file as it was.
#pragma once

#include <string>

#include "ulkctl/ConfigFile.h"

namespace UlkCtl {
namespace Config {

class SynchronizedConfigFile : public ConfigFile {
 public:
  // The file is the simulated host's setting "ulkctl.configFile.path", by default
  // "host-config" in its scratch folder; the lock is taken on "<path>.lock".
  SynchronizedConfigFile();
  ~SynchronizedConfigFile() override;

  // Throws ConfigFileException when the lock is no longer held or the file cannot be
  // written (the old file then stays as it was).
  void Write() override;
  void Unlock() override;

  bool IsLocked() const { return _lockFd >= 0; }

  static std::string ConfiguredPath();

 private:
  void ReleaseLock();

  int _lockFd = -1;
};

}  // namespace Config
}  // namespace UlkCtl
