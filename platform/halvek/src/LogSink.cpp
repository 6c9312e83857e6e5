/*
 * Delivers log records to the registered sinks and implements the sinks that write to memory, a
 * file, the console and syslog. DispatchLogRecord copies the registered list under the registry
 * mutex and then calls each sink without it. The file and console sinks share FormatLogLine for
 * their text, and the file sink also rolls its file by size. Around a fork, LockLoggingForFork
 * must be paired with UnlockLoggingAfterFork.
 */
#include "halvek/LogSink.h"

#include "halvek/HostPath.h"
#include "halvek/Logger.h"
#include "LogSinks.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;

namespace Halvek {
namespace Service {

namespace {

struct SinkRegistry {
   // Guards sinks; count is stored under it too but read without it.
   std::mutex mutex;
   std::vector<Ref<LogSink>> sinks;
   // Mirrors sinks.size() so that level checks need not take the mutex.
   std::atomic<std::size_t> count{0};
};

SinkRegistry& Registry() {
   static SinkRegistry* registry = new SinkRegistry();  // loggers may still write during exit
   return *registry;
}

} // namespace

const char* LogLevelName(int level) {
   switch (level) {
   case 0: return "emergency";
   case 1: return "alert";
   case 2: return "critical";
   case 3: return "error";
   case 4: return "warning";
   case 5: return "info";
   case 6: return "verbose";
   case 7: return "trivia";
   // Levels outside the table take the name of the nearest end.
   default: return level < 0 ? "emergency" : "trivia";
   }
}

void AddLogSink(LogSink* sink) {
   if (sink == nullptr) {
      return;
   }
   SinkRegistry& registry = Registry();
   std::lock_guard<std::mutex> lock(registry.mutex);
   // The registry holds a reference to the sink. A sink added twice gets every record twice, and
   // one RemoveLogSink call drops both entries.
   registry.sinks.emplace_back(sink);
   registry.count.store(registry.sinks.size(), std::memory_order_relaxed);
}

// A dispatch that has already copied the list may still write to this sink after the call returns;
// its reference keeps the sink alive until then.
void RemoveLogSink(LogSink* sink) {
   SinkRegistry& registry = Registry();
   std::lock_guard<std::mutex> lock(registry.mutex);
   registry.sinks.erase(std::remove(registry.sinks.begin(), registry.sinks.end(), sink), registry.sinks.end());
   registry.count.store(registry.sinks.size(), std::memory_order_relaxed);
}

bool AnyLogSinkAttached() {
   // A relaxed read may briefly miss a sink being added or removed on another thread.
   // DispatchLogRecord takes the real list under the mutex.
   return Registry().count.load(std::memory_order_relaxed) != 0;
}

void DispatchLogRecord(const LogRecord& record) {
   std::vector<Ref<LogSink>> sinks;
   {
      SinkRegistry& registry = Registry();
      std::lock_guard<std::mutex> lock(registry.mutex);
      // Writing happens outside the mutex, so a slow sink does not block the registry, and a sink
      // that adds or removes sinks does not deadlock on it.
      sinks = registry.sinks;
   }
   for (const Ref<LogSink>& sink : sinks) {
      sink->Write(record);
   }
}

void LockLoggingForFork() {
   SinkRegistry& registry = Registry();
   // Stays locked until UnlockLoggingAfterFork, so the list cannot change between locking the
   // sinks and unlocking them.
   registry.mutex.lock();
   for (const Ref<LogSink>& sink : registry.sinks) {
      sink->LockForFork();
   }
}

void UnlockLoggingAfterFork() {
   SinkRegistry& registry = Registry();
   for (const Ref<LogSink>& sink : registry.sinks) {
      sink->UnlockAfterFork();
   }
   registry.mutex.unlock();
}

// Builds a line such as "1970-01-01T00:00:01Z info halvek[42]: [default opID=x] text", ending in a
// newline.
std::string FormatLogLine(const LogRecord& record) {
   std::string line = record.time.ToString();
   line += ' ';
   line += LogLevelName(record.level);
   line += ' ';
   line += GetLoggerIdentifier();
   line += '[';
   line += std::to_string(record.threadId);
   line += "]: [";
   line += record.logger;
   line += " opID=";
   line += record.opId;
   line += "] ";
   line += record.text;
   line += '\n';
   return line;
}

void CaptureLogSink::Write(const LogRecord& record) {
   std::lock_guard<std::mutex> lock(_mutex);
   _lines.push_back(Line{record.logger, record.level, record.opId, record.text});
}

std::vector<CaptureLogSink::Line> CaptureLogSink::GetLines() const {
   std::lock_guard<std::mutex> lock(_mutex);
   return _lines;
}

std::vector<CaptureLogSink::Line> CaptureLogSink::Find(const std::string& fragment) const {
   std::lock_guard<std::mutex> lock(_mutex);
   std::vector<Line> found;
   for (const Line& line : _lines) {
      // An empty fragment matches every line.
      if (line.text.find(fragment) != std::string::npos) {
         found.push_back(line);
      }
   }
   return found;
}

void CaptureLogSink::Clear() {
   std::lock_guard<std::mutex> lock(_mutex);
   _lines.clear();
}

// maxFileNum counts the live file as well as the rolled ones, and values below 1 become 1. The
// process id is kept so that Write can tell a forked child from the process that opened the log.
FileLogSink::FileLogSink(const std::string& folder, const std::string& name, std::int64_t maxFileSize,
                         int maxFileNum)
   : _maxFileSize(maxFileSize), _maxFileNum(maxFileNum < 1 ? 1 : maxFileNum), _opener(::getpid()) {
   std::string realFolder = System::MapHostPath(folder.empty() ? std::string(".") : folder);
   while (realFolder.size() > 1 && realFolder.back() == '/') {
      realFolder.pop_back();
   }
   _base = realFolder + "/" + name;
   _path = _base + ".log";
   Open();
}

FileLogSink::~FileLogSink() {
   if (_file != nullptr) {
      std::fclose(_file);
   }
}

bool FileLogSink::IsOpen() const {
   std::lock_guard<std::mutex> lock(_mutex);
   return _file != nullptr;
}

std::string FileLogSink::RolledPath(int index) const {
   return _base + "." + std::to_string(index) + ".log";
}

// Appends to an existing file and starts _size at its length, so earlier content counts toward the
// limit. When opening fails, _file stays null and Write drops its records.
void FileLogSink::Open() {
   std::error_code ec;
   fs::create_directories(fs::path(_path).parent_path(), ec);
   _file = std::fopen(_path.c_str(), "ab");
   _size = 0;
   if (_file == nullptr) {
      std::fprintf(stderr, "Cannot open log file %s\n", _path.c_str());
      return;
   }
   _size = static_cast<std::int64_t>(fs::file_size(_path, ec));
   if (ec) {
      _size = 0;
   }
}

// Needs _mutex held and _file open. The file may be null afterwards if reopening failed, so Write
// checks again.
void FileLogSink::Roll() {
   std::fclose(_file);
   _file = nullptr;
   std::error_code ec;
   if (_maxFileNum <= 1) {
      fs::remove(_path, ec);
   } else {
      fs::remove(RolledPath(_maxFileNum - 1), ec);
      // Works from the oldest down, so each target name is already free. With _maxFileNum 3, .2 is
      // removed, .1 becomes .2 and the live file becomes .1.
      for (int index = _maxFileNum - 2; index >= 1; --index) {
         if (fs::exists(RolledPath(index), ec)) {
            fs::rename(RolledPath(index), RolledPath(index + 1), ec);
         }
      }
      fs::rename(_path, RolledPath(1), ec);
   }
   Open();
}

// In a forked child: the opener may have rolled the file the child inherited away, so the child
// moves to the one that now has the log's name, where its lines are looked for and kept longest.
void FileLogSink::FollowRolledFile() {
   // The same device and inode mean that the log's name still leads to the file already held.
   struct stat named {};
   struct stat held {};
   if (::stat(_path.c_str(), &named) == 0 && ::fstat(::fileno(_file), &held) == 0 && named.st_dev == held.st_dev &&
       named.st_ino == held.st_ino) {
      return;
   }
   // The new file is opened before the old one is closed, so if that fails the child goes on
   // writing to the one it has.
   std::FILE* file = std::fopen(_path.c_str(), "ab");
   if (file != nullptr) {
      std::fclose(_file);
      _file = file;
   }
}

void FileLogSink::Write(const LogRecord& record) {
   const std::string line = FormatLogLine(record);
   std::lock_guard<std::mutex> lock(_mutex);
   if (_file == nullptr) {
      return;
   }
   if (::getpid() != _opener) {
      // A forked child's count would be a stale copy of the opener's, and its renames would move
      // files under the opener: it only appends.
      FollowRolledFile();
   } else if (_maxFileSize > 0 && _size > 0 && _size + static_cast<std::int64_t>(line.size()) > _maxFileSize) {
      // Rolls before the line that would pass the limit: with a limit of 100 and 90 bytes written,
      // a line of 20 goes to a new file. An empty file is not rolled, so a line longer than the
      // limit is still written.
      Roll();
      if (_file == nullptr) {
         return;
      }
   }
   if (std::fwrite(line.data(), 1, line.size(), _file) == line.size()) {
      _size += static_cast<std::int64_t>(line.size());
   }
   // Pushes the line out of the stdio buffer while the mutex is held, so it does not wait there
   // for later records.
   std::fflush(_file);
}

void ConsoleLogSink::Write(const LogRecord& record) {
   const std::string line = FormatLogLine(record);
   std::fwrite(line.data(), 1, line.size(), stderr);
}

// openlog keeps the pointer it is given, so the identifier is held in a member that lives as long
// as the sink. A later SetLoggerIdentifier does not change it.
SyslogLogSink::SyslogLogSink() : _ident(GetLoggerIdentifier()) {
   ::openlog(_ident.c_str(), LOG_PID, LOG_USER);
}

SyslogLogSink::~SyslogLogSink() {
   ::closelog();
}

void SyslogLogSink::Write(const LogRecord& record) {
   // Levels 0 to 7 are used directly as syslog priorities, and values outside that range are
   // clamped to the nearest end.
   const int priority = record.level < 0 ? LOG_EMERG : (record.level > LOG_DEBUG ? LOG_DEBUG : record.level);
   ::syslog(priority, "[%s opID=%s] %s", record.logger.c_str(), record.opId.c_str(), record.text.c_str());
}

} // namespace Service
} // namespace Halvek
