/*
 * Answers questions about one path and creates or removes what is there, reporting failure as
 * false through error codes. Each method maps the stored path with MapHostPath at the time of the
 * call, so a changed mapping takes effect on an existing File.
 */
#include "halvek/File.h"

#include "halvek/HostPath.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Halvek {
namespace System {

File::File(std::string path) : _path(std::move(path)) {}

bool File::Exists() const {
   std::error_code ec;
   // Looks at a link itself, so a dangling link exists here, while IsDirectory follows links.
   return fs::exists(fs::symlink_status(MapHostPath(_path), ec));
}

bool File::IsDirectory() const {
   std::error_code ec;
   return fs::is_directory(MapHostPath(_path), ec);
}

bool File::CreateDirectory() const {
   std::error_code ec;
   const std::string real = MapHostPath(_path);
   fs::create_directories(real, ec);
   // Judged by the outcome, since create_directories also returns false when the folder was
   // already there.
   return fs::is_directory(real, ec);
}

bool File::CreateFile() const {
   const std::string real = MapHostPath(_path);
   std::error_code ec;
   if (!fs::exists(real, ec)) {
      // Append mode keeps the content of a file that appears after the check above.
      std::ofstream create(real, std::ios::app);
   }
   return fs::is_regular_file(real, ec);
}

bool File::Remove() const {
   const std::string real = MapHostPath(_path);
   std::error_code ec;
   // A link to a directory is not a directory here: Remove deletes the link and RemoveDirectory
   // refuses it.
   if (fs::is_directory(fs::symlink_status(real, ec))) {
      return false;
   }
   return fs::remove(real, ec);
}

bool File::RemoveDirectory() const {
   const std::string real = MapHostPath(_path);
   std::error_code ec;
   if (!fs::is_directory(fs::symlink_status(real, ec))) {
      return false;
   }
   fs::remove_all(real, ec);
   return !ec;
}

} // namespace System
} // namespace Halvek
