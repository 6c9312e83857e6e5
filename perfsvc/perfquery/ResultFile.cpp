#include "ResultFile.h"

#include "ModuleState.h"
#include "serializeresult.h"

#include "halvek/Exception.h"
#include "halvek/HostPath.h"
#include "halvek/SystemFactory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace QuarnPerfQuery {

namespace {

constexpr std::size_t kBufferBytes = 4096;
// Names already taken in the folder are skipped by drawing again, this many times.
constexpr int kNameAttempts = 64;

// Owns the descriptor of a file this call created.
class ExclusiveFileWriter : public Halvek::Writer {
public:
   explicit ExclusiveFileWriter(int fd) : _fd(fd) {}
   ~ExclusiveFileWriter() override {
      if (_fd >= 0) {
         ::close(_fd);
      }
   }

   using Halvek::Writer::Write;
   void Write(const char* data, std::size_t length) override {
      while (length > 0 && !_discarding) {
         const ssize_t written = ::write(_fd, data, length);
         if (written < 0) {
            if (errno == EINTR) {
               continue;
            }
            throw Halvek::FileIOException(std::string("Write failed: ") + std::strerror(errno));
         }
         data += written;
         length -= static_cast<std::size_t>(written);
      }
   }
   void Flush() override {}
   // A write error the system reports late shows here: the file is then short.
   void Close() {
      const int fd = _fd;
      _fd = -1;
      if (::close(fd) != 0) {
         throw Halvek::FileIOException(std::string("Close failed: ") + std::strerror(errno));
      }
   }
   // After a failure: what is still buffered above goes nowhere, and never throws.
   void Discard() noexcept { _discarding = true; }

private:
   int _fd;
   bool _discarding = false;
};

std::string ResultFileName() {
   char name[40];
   std::snprintf(name, sizeof name, "/quarnperfquery-%ld-%d", static_cast<long>(std::time(nullptr)),
                 std::rand() % 1000 + 1);
   return name;
}

struct CreatedFile {
   std::string path;
   Halvek::Ref<ExclusiveFileWriter> writer;
};

// Creates a file of a name not yet taken in the folder. Throws FileIONotFoundException when
// the folder is missing.
CreatedFile CreateResultFile(const std::string& folder) {
   for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string path = folder + ResultFileName();
      const std::string real = Halvek::System::MapHostPath(path);
      const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
         return CreatedFile{path, Halvek::Ref<ExclusiveFileWriter>(new ExclusiveFileWriter(fd))};
      }
      const int error = errno;
      if (error == EEXIST) {
         continue;
      }
      const std::string message = "Cannot create '" + path + "': " + std::strerror(error);
      if (error == ENOENT) {
         throw Halvek::FileIONotFoundException(message);
      }
      throw Halvek::FileIOException(message);
   }
   throw Halvek::FileIOException("No free result file name in '" + folder + "'");
}

std::once_flag gDefaultFolderPrepared;

} // namespace

int PrepareResultFolder() {
   Halvek::Service::Logger* logger = ModuleLogger();
   logger->Log(6, "Init QuarnPerfQuery directory");
   try {
      Halvek::Ref<Halvek::System::File> folder =
         Halvek::System::GetSystemFactory()->CreateFileObject(kDefaultResultFolder);
      // An existing folder and the result files in it belong to other calls: keep them.
      if (folder->IsDirectory()) {
         return 0;
      }
      if (!folder->CreateDirectory()) {
         logger->Log(3, "Failed to create directory: %1", kDefaultResultFolder);
         return -1;
      }
      return 0;
   } catch (const Halvek::Exception& e) {
      logger->Log(3, "Failed to init quarnperfquery directory: %1", e);
      return -1;
   }
}

std::string WriteResultFile(const EntityMetricArray* result, int form, const char* folder, const char* version) {
   Halvek::Service::Logger* logger = ModuleLogger();
   std::string base;
   if (folder != nullptr) {
      base = folder;
   } else {
      base = kDefaultResultFolder;
      logger->Log(4, "No temp folder specified, use %1", base);
      std::call_once(gDefaultFolderPrepared, [] { PrepareResultFolder(); });
   }
   CreatedFile file;
   try {
      file = CreateResultFile(base);
   } catch (const Halvek::FileIONotFoundException& e) {
      logger->Log(3, "Exception when CreateFileWriter: %1", e);
      if (PrepareResultFolder() != 0) {
         throw;
      }
      file = CreateResultFile(base);
   }
   Halvek::Ref<Halvek::Writer> buffered = Halvek::CreateBufferedWriter(file.writer.GetPtr(), kBufferBytes);
   try {
      if (form == kQueryResponseFile) {
         SerializeQueryResult(result, buffered.GetPtr(), version);
      } else {
         Brask::SerializeObjectToSoap(result, buffered.GetPtr(), version);
      }
      buffered->Flush();
      file.writer->Close();
   } catch (...) {
      // Nobody gets the path of a half-written file, so it goes.
      file.writer->Discard();
      buffered = nullptr;
      file.writer = nullptr;
      ::unlink(Halvek::System::MapHostPath(file.path).c_str());
      throw;
   }
   return file.path;
}

} // namespace QuarnPerfQuery
