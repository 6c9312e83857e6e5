#include "halvek/ForkedChild.h"

#include "ForkedChildNotes.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Halvek {
namespace System {

namespace {

std::atomic<pid_t> gThreadedAncestor{0};
pid_t gForkingProcess = 0;  // written and read by the forking thread only
bool gForkingWithOtherThreads = false;
constexpr int kThreadCountAsks = 20;

// The process's thread count from /proc/self/stat, with no allocation; -1 without it.
long ThreadCount() {
   const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
   if (fd < 0) {
      return -1;
   }
   char text[1024];
   const ssize_t size = read(fd, text, sizeof text - 1);
   close(fd);
   if (size <= 0) {
      return -1;
   }
   text[size] = '\0';
   // After the command's closing parenthesis: state, then 16 numbers, then the thread count.
   const char* field = std::strrchr(text, ')');
   for (int skipped = 0; field != nullptr && skipped < 18; ++skipped) {
      field = std::strchr(field + 1, ' ');
   }
   return field == nullptr ? -1 : std::strtol(field + 1, nullptr, 10);
}

} // namespace

// A thread that was just joined is still counted for a moment: the count is asked again before
// it is believed. An unknown count is taken as other threads: a refused call is safe, a hang is
// not.
void NoteThreadsBeforeFork() {
   gForkingProcess = getpid();
   long count = ThreadCount();
   for (int asked = 1; count > 1 && asked < kThreadCountAsks; ++asked) {
      sched_yield();
      count = ThreadCount();
   }
   gForkingWithOtherThreads = count != 1;
}

void NoteThreadsInChild() {
   if (gForkingWithOtherThreads && gThreadedAncestor.load() == 0) {
      gThreadedAncestor.store(gForkingProcess);
   }
}

bool InheritedOtherThreads() { return gThreadedAncestor.load() != 0; }

std::string DescribeForkedChildRefusal() {
   return "The module was started by process " + std::to_string(gThreadedAncestor.load()) +
          ", which had other threads when it forked; its forked child (process " + std::to_string(getpid()) +
          ") cannot use it";
}

} // namespace System
} // namespace Halvek
