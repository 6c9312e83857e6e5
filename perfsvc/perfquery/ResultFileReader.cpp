#include "ResultFileReader.h"

#include "brask/Soap.h"
#include "halvek/Exception.h"
#include "halvek/HostPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace QuarnPerfQuery {

// The text of a result file. Only a regular file with content is read: a directory or an empty
// file holds no result, and a FIFO or device would block the remote call.
namespace {

std::string ReadResultText(const std::string& path) {
   // Non-blocking, so that opening a FIFO without a writer returns instead of waiting.
   const int fd = ::open(Halvek::System::MapHostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
   if (fd < 0) {
      throw Halvek::FileIOException("Cannot open '" + path + "' for reading: " + std::strerror(errno));
   }
   struct FdCloser {
      int fd;
      ~FdCloser() { ::close(fd); }
   } closer{fd};
   struct stat info {};
   if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      throw Halvek::FileIOException("'" + path + "' is not a regular file");
   }
   std::string text;
   char buffer[4096];
   for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
         continue;
      }
      if (got < 0) {
         throw Halvek::FileIOException("Cannot read '" + path + "': " + std::strerror(errno));
      }
      if (got == 0) {
         break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
   }
   if (text.empty()) {
      throw Halvek::FileIOException("'" + path + "' is empty");
   }
   return text;
}

} // namespace

Halvek::Ref<Brask::Any> ReadResultFile(const std::string& path) {
   return Brask::DeserializeSoapToObject(ReadResultText(path), Brask::gDefaultDeserializationOptions);
}

} // namespace QuarnPerfQuery
