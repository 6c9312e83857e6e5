/*
 * Creates locks, files and writers through one shared factory and returns them in a Ref. A file
 * writer owns its stdio stream from construction and closes it on destruction; failed opens,
 * writes and flushes become exceptions.
 */
#include "halvek/SystemFactory.h"

#include "halvek/Exception.h"
#include "halvek/HostPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Halvek {
namespace System {

namespace {

class FileWriter : public Writer {
public:
   explicit FileWriter(std::FILE* file) : _file(file) {}
   ~FileWriter() override { std::fclose(_file); }

   using Writer::Write;
   void Write(const char* data, std::size_t length) override {
      // An empty write returns at once, whatever `data` points to; a short count is an error.
      if (length > 0 && std::fwrite(data, 1, length, _file) != length) {
         throw FileIOException(std::string("Write failed: ") + std::strerror(errno));
      }
   }
   void Flush() override {
      // stdio buffers writes, so an error such as a full disk may show only here.
      if (std::fflush(_file) != 0) {
         throw FileIOException(std::string("Flush failed: ") + std::strerror(errno));
      }
   }

private:
   std::FILE* _file;
};

} // namespace

SystemFactory* SystemFactory::GetInstance() {
   static SystemFactory instance;
   return &instance;
}

Ref<Mutex> SystemFactory::CreateMutex() {
   return Ref<Mutex>(new Mutex());
}

Ref<Condition> SystemFactory::CreateCondition() {
   return Ref<Condition>(new Condition());
}

Ref<RWLock> SystemFactory::CreateRWLock() {
   return Ref<RWLock>(new RWLock());
}

Ref<File> SystemFactory::CreateFileObject(const std::string& path) {
   return Ref<File>(new File(path));
}

Ref<Writer> SystemFactory::CreateFileWriter(const std::string& path, int options) {
   const std::string real = MapHostPath(path);
   // Any option other than kAppend empties an existing file.
   std::FILE* file = std::fopen(real.c_str(), options == kAppend ? "ab" : "wb");
   if (file == nullptr) {
      // Saved first, since building the message may change errno.
      const int error = errno;
      // Names the path the caller gave, not the mapped one.
      const std::string message = "Cannot open '" + path + "' for writing: " + std::strerror(error);
      if (error == ENOENT) {
         throw FileIONotFoundException(message);
      }
      throw FileIOException(message);
   }
   return Ref<Writer>(new FileWriter(file));
}

} // namespace System
} // namespace Halvek
