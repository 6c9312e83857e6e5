/*
 * Holds a tree of configuration branches in memory and moves it between that tree and a file,
 * leaving the text form to ConfigText. Load builds a fresh tree and swaps it in only once the
 * whole text has parsed. Write formats the current tree into a temporary beside the file and
 * renames it into place, so a reader finds either the former file or the complete new one. Changes
 * made through GetBranch reach the disk only with Write.
 */
#include "ulkctl/ConfigFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "ConfigText.h"
#include "ulkctl/ConfigFileException.h"

namespace UlkCtl {
namespace Config {
namespace {

// Temporaries are "<file>.XXXXXX" as mkstemp fills them in.
const char kTemporarySuffix[] = ".XXXXXX";
// Without the terminating zero this is 7, so a temporary of "host.conf" has 9 + 7 = 16 characters.
constexpr size_t kTemporarySuffixLength = sizeof kTemporarySuffix - 1;

bool IsTemporaryOf(const std::string& name, const std::string& file) {
  if (name.size() != file.size() + kTemporarySuffixLength || name.compare(0, file.size(), file) != 0 ||
      name[file.size()] != '.') {
    return false;
  }
  for (size_t i = file.size() + 1; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// A write may take only part of the text, so each round continues at `done`; an interrupted call
// is simply repeated.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the rename itself durable; a failure here leaves a complete file either way.
void SyncFolderOf(const std::string& path) {
  int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ConfigFile::ConfigFile(std::string path) : _path(std::move(path)), _root(std::make_shared<ConfigBranch>()) {}

ConfigFile::~ConfigFile() = default;

// Creates the branches that are missing and skips empty segments: "/a//b/" leads to a and then b,
// while "" gives the root.
std::shared_ptr<ConfigBranch> ConfigFile::GetBranch(const std::string& path) {
  std::shared_ptr<ConfigBranch> branch = _root;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) branch = branch->GetBranch(path.substr(start, slash - start));
    start = slash + 1;
  }
  return branch;
}

// A missing file is no error and leaves the current tree as it is. Branches handed out earlier
// stay with the tree that a successful Load replaces.
void ConfigFile::Load() {
  int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw ConfigFileException(SystemError("Unable to open", _path));
  }
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string message = SystemError("Unable to read", _path);
      ::close(fd);
      throw ConfigFileException(message);
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  auto root = std::make_shared<ConfigBranch>();
  ConfigText::Parse(text, _path, *root);
  _root = root;
}

void ConfigFile::Write() {
  std::string text = ConfigText::Format(*_root);
  std::vector<char> temp(_path.begin(), _path.end());
  // The suffix is copied with its terminating zero, because mkstemp edits a C string in place.
  temp.insert(temp.end(), kTemporarySuffix, kTemporarySuffix + sizeof kTemporarySuffix);
  int fd = ::mkstemp(temp.data());
  if (fd < 0) throw ConfigFileException(SystemError("Unable to create a file beside", _path));
  // mkstemp gives access to the owner alone, hence the fchmod. The fsync has to come before the
  // rename, or a crash could leave the final name on incomplete data.
  bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  int savedErrno = errno;
  if (::close(fd) != 0) written = false;
  if (!written || ::rename(temp.data(), _path.c_str()) != 0) {
    if (written) savedErrno = errno;
    ::unlink(temp.data());
    // SystemError reads errno, which unlink may have changed.
    errno = savedErrno;
    throw ConfigFileException(SystemError("Unable to write", _path));
  }
  SyncFolderOf(_path);
}

// The name is the only test, so call this while no Write is under way on the same path: its
// temporary would match too.
void ConfigFile::RemoveStaleTemporaries() {
  const std::string file = NameOf(_path);
  DIR* dir = ::opendir(FolderOf(_path).c_str());
  if (!dir) return;
  while (struct dirent* entry = ::readdir(dir)) {
    if (IsTemporaryOf(entry->d_name, file)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

void ConfigFile::Unlock() {}

}  // namespace Config
}  // namespace UlkCtl
