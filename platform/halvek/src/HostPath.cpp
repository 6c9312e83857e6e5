#include "halvek/HostPath.h"

#include "sim/SimHost.h"

namespace Halvek {
namespace System {

namespace {

// Fixed paths that the simulated host keeps under its scratch folder unless a setting says
// otherwise, so that no test writes to the real host by default.
const char* const kScratchFixedPaths[] = {"/var/run/log/quarnperfquery"};

// The path under the scratch folder when it is, or lies below, one of those paths.
bool MapToScratch(const std::string& path, std::string& mapped) {
   for (const std::string fixed : kScratchFixedPaths) {
      if (path.compare(0, fixed.size(), fixed) == 0 && (path.size() == fixed.size() || path[fixed.size()] == '/')) {
         mapped = Sim::ScratchDir() + path;
         return true;
      }
   }
   return false;
}

} // namespace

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
   std::string mapped;
   return MapToScratch(path, mapped) ? mapped : path;
}

} // namespace System
} // namespace Halvek
