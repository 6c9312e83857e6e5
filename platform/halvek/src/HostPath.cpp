#include "halvek/HostPath.h"

#include "sim/SimHost.h"

namespace Halvek {
namespace System {

std::string MapHostPath(const std::string& path) {
   static const std::string kPrefix = "halvek.path.";
   if (path.empty() || path[0] != '/') {
      return path;
   }
   // Try the whole path, then each folder above it, deepest first.
   std::string folder = path;
   while (!folder.empty()) {
      while (folder.size() > 1 && folder.back() == '/') {
         folder.pop_back();
      }
      const std::string key = kPrefix + folder;
      if (Sim::HasSetting(key)) {
         return Sim::GetSetting(key) + path.substr(folder.size() == 1 ? 0 : folder.size());
      }
      if (folder == "/") {
         break;
      }
      const size_t slash = folder.rfind('/');
      folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
   }
   return path;
}

} // namespace System
} // namespace Halvek
