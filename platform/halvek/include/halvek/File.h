#pragma once

#include "halvek/ObjectImpl.h"

#include <string>

namespace Halvek {
namespace System {

// A path on the host (mapped through the simulated host's path settings, see HostPath.h).
class File : public ObjectImpl {
public:
   explicit File(std::string path);

   const std::string& GetPath() const noexcept { return _path; }
   bool Exists() const;
   bool IsDirectory() const;
   // Creates the directory and any missing parents; true when it exists afterwards.
   bool CreateDirectory() const;
   // Creates an empty file when none exists; true when a regular file exists afterwards.
   bool CreateFile() const;
   // Removes a file (not a directory).
   bool Remove() const;
   // Removes a directory with everything in it.
   bool RemoveDirectory() const;

private:
   std::string _path;
};

} // namespace System
} // namespace Halvek
