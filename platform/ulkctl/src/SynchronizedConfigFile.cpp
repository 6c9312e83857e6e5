/*
 * Gives one holder at a time the right to read and rewrite the host configuration file, by an
 * exclusive flock on a ".lock" file beside it. The constructor waits for the lock and then loads,
 * so the values it holds were read under the lock; Write is refused once the lock is gone. A
 * negative _lockFd means that no lock is held.
 */
#include "ulkctl/SynchronizedConfigFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/SimHost.h"
#include "ulkctl/ConfigFileException.h"

namespace UlkCtl {
namespace Config {
namespace {

const char kJournal[] = "ulkctl.configFile";

ConfigFileException InjectedFailure(const std::string& name, const std::string& fallback) {
  return ConfigFileException(Sim::GetSetting(name + ".message", fallback));
}

}  // namespace

std::string SynchronizedConfigFile::ConfiguredPath() {
  std::string path = Sim::GetSetting("ulkctl.configFile.path");
  return path.empty() ? Sim::ScratchDir() + "/host-config" : path;
}

SynchronizedConfigFile::SynchronizedConfigFile() : ConfigFile(ConfiguredPath()) {
  if (Sim::ConsumeFailure("ulkctl.configFile.failOpen")) {
    throw InjectedFailure("ulkctl.configFile.failOpen", "Unable to open " + GetPath());
  }
  std::string lockPath = GetPath() + ".lock";
  _lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (_lockFd < 0) throw ConfigFileException("Unable to open " + lockPath + ": " + std::strerror(errno));
  int rc;
  // A signal can end the blocking wait with EINTR, which is no refusal, so the wait starts again.
  do {
    rc = ::flock(_lockFd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // The reason is copied before close, which may change errno.
    std::string reason = std::strerror(errno);
    ::close(_lockFd);
    _lockFd = -1;
    throw ConfigFileException("Unable to lock " + lockPath + ": " + reason);
  }
  Sim::Record(kJournal, "lock");
  // A constructor that throws gets no destructor call, so a failed Load must release the lock
  // here.
  try {
    Load();
  } catch (...) {
    ReleaseLock();
    throw;
  }
}

SynchronizedConfigFile::~SynchronizedConfigFile() { ReleaseLock(); }

void SynchronizedConfigFile::Write() {
  if (!IsLocked()) throw ConfigFileException("Configuration file " + GetPath() + " is not locked");
  if (Sim::ConsumeFailure("ulkctl.configFile.failWrite")) {
    throw InjectedFailure("ulkctl.configFile.failWrite", "Unable to write " + GetPath());
  }
  RemoveStaleTemporaries();
  ConfigFile::Write();
  Sim::Record(kJournal, "write");
}

void SynchronizedConfigFile::Unlock() { ReleaseLock(); }

// A second call returns at the check, so Unlock followed by the destructor closes the descriptor
// once and journals one "unlock".
void SynchronizedConfigFile::ReleaseLock() {
  if (_lockFd < 0) return;
  // Closing the descriptor drops the lock.
  ::close(_lockFd);
  _lockFd = -1;
  Sim::Record(kJournal, "unlock");
}

}  // namespace Config
}  // namespace UlkCtl
