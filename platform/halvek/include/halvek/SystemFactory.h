#pragma once

#include "halvek/Condition.h"
#include "halvek/File.h"
#include "halvek/Mutex.h"
#include "halvek/RWLock.h"
#include "halvek/Ref.h"
#include "halvek/Writer.h"

#include <string>

namespace Halvek {
namespace System {

class SystemFactory {
public:
   enum FileWriterOptions {
      kTruncate = 0,  // create or empty the file
      kAppend = 1,    // create or append to the file
   };

   static SystemFactory* GetInstance();

   Ref<Mutex> CreateMutex();
   Ref<Condition> CreateCondition();
   Ref<RWLock> CreateRWLock();
   Ref<File> CreateFileObject(const std::string& path);
   // Throws FileIONotFoundException when the folder does not exist, FileIOException otherwise.
   Ref<Writer> CreateFileWriter(const std::string& path, int options);
};

inline SystemFactory* GetSystemFactory() { return SystemFactory::GetInstance(); }

} // namespace System
} // namespace Halvek
