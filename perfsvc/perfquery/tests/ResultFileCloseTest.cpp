// A failed close of a result file: the file system can report a write error only then.
// This program replaces close() for itself, so it runs apart from the other tests.
#include "ResultFile.h"
#include "TestDatabase.h"

#include "halvek/Exception.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> gFailResultFileClose{false};

bool IsResultFile(int fd) {
   char link[64];
   std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
   char target[PATH_MAX];
   const ssize_t length = ::readlink(link, target, sizeof target - 1);
   if (length <= 0) {
      return false;
   }
   target[length] = '\0';
   return std::strstr(target, "/quarnperfquery-") != nullptr;
}

} // namespace

extern "C" int close(int fd) {
   const bool fail = gFailResultFileClose.load() && IsResultFile(fd);
   const long rc = ::syscall(SYS_close, fd);
   if (fail) {
      errno = EIO;
      return -1;
   }
   return static_cast<int>(rc);
}

namespace QuarnPerfQuery {
namespace {

namespace fs = std::filesystem;

class ResultFileCloseTest : public Testing::DatabaseTest {
protected:
   void TearDown() override {
      gFailResultFileClose = false;
      DatabaseTest::TearDown();
   }
};

TEST_F(ResultFileCloseTest, FailedCloseFailsTheCallAndRemovesTheFile) {
   Halvek::Ref<EntityMetricArray> result = new EntityMetricArray();
   const std::string folder = _folder.string();
   gFailResultFileClose = true;
   EXPECT_THROW(WriteResultFile(result.GetPtr(), kWholeObjectFile, folder.c_str(), nullptr),
                Halvek::FileIOException);
   gFailResultFileClose = false;
   EXPECT_TRUE(fs::is_empty(_folder));
   // The next call is not affected.
   const std::string path = WriteResultFile(result.GetPtr(), kWholeObjectFile, folder.c_str(), nullptr);
   EXPECT_TRUE(fs::is_regular_file(path));
}

} // namespace
} // namespace QuarnPerfQuery
