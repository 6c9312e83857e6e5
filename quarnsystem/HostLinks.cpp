/*
 * Checks names used below the volumes folder and reads symbolic links on the mapped host path.
 */
#include "HostLinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "halvek/HostPath.h"

namespace QuarnNorvexUtil {

bool IsPlainComponent(const std::string& name) {
   return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

bool ReadLinkTarget(const std::string& path, std::string& target, std::size_t maxBytes) {
   const std::string mapped = Halvek::System::MapHostPath(path);
   struct stat status;
   if (lstat(mapped.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return false;
   }
   std::vector<char> buffer(maxBytes + 1);
   ssize_t length = readlink(mapped.c_str(), buffer.data(), maxBytes);
   if (length < 0) {
      return false;
   }
   // readlink writes no terminating zero, so the copy goes by the returned length; a longer target
   // is cut at maxBytes.
   target.assign(buffer.data(), static_cast<std::size_t>(length));
   return true;
}

} // namespace QuarnNorvexUtil
